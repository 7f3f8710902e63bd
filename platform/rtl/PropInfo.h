#pragma once
// The published-property table: what form streaming and the property inspector read of a class.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/rtl/Method.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/TypeInfo.h"

namespace System {

// A property value of any published kind; which alternative is held follows TTypeInfo::Kind.
using TPropValue = std::variant<int32_t, bool, std::string, TMethod>;

// One published property. Get is null for a write-only property, Set for a read-only one.
struct TPropInfo {
    using TGetter = TPropValue (*)(const TObject& Instance);
    using TSetter = void (*)(TObject& Instance, const TPropValue& Value);

    std::string_view Name;
    const TTypeInfo* PropType = nullptr;
    std::string_view ReadName;   // accessor or field it reads, empty when write-only
    std::string_view WriteName;  // accessor or field it writes, empty when read-only
    TGetter Get = nullptr;
    TSetter Set = nullptr;
    std::optional<int32_t> Default;  // declared default of an ordinal property
    bool Stored = true;
};

// A value's text as the inspector shows it: strings as they are, Booleans "True"/"False".
std::string PropValueToText(const TTypeInfo& Type, const TPropValue& Value);

namespace Detail {

template <class T>
struct IsMethodPointer : std::false_type {};
template <class... A>
struct IsMethodPointer<TMethodPointer<A...>> : std::true_type {};

template <class T>
using Plain = std::remove_cvref_t<T>;

// What an accessor is: a getter `R C::f() const`, a setter `void C::f(P)`, or a field `T C::*`.
template <class M>
struct Accessor;
template <class C, class R>
struct Accessor<R (C::*)() const> {
    using Class = C;
    using Value = Plain<R>;
    template <auto M>
    static Value Read(const C& Self) { return (Self.*M)(); }
};
template <class C, class P>
struct Accessor<void (C::*)(P)> {
    using Class = C;
    using Value = Plain<P>;
    template <auto M>
    static void Write(C& Self, Value V) { (Self.*M)(std::move(V)); }
};
template <class C, class T>
struct Accessor<T C::*> {
    using Class = C;
    using Value = Plain<T>;
    template <auto M>
    static Value Read(const C& Self) { return Self.*M; }
    template <auto M>
    static void Write(C& Self, Value V) { Self.*M = std::move(V); }
};

template <class T>
TPropValue ToPropValue(const T& V) {
    if constexpr (IsMethodPointer<T>::value) return V.AsMethod();
    else if constexpr (std::is_same_v<T, bool>) return V;
    else if constexpr (std::is_integral_v<T>) return static_cast<int32_t>(V);
    else return std::string(V);
}

template <class T>
T FromPropValue(const TPropValue& V) {
    if constexpr (IsMethodPointer<T>::value) return T::FromMethod(std::get<TMethod>(V));
    else if constexpr (std::is_same_v<T, bool>) return std::get<bool>(V);
    else if constexpr (std::is_integral_v<T>) return static_cast<T>(std::get<int32_t>(V));
    else return T(std::get<std::string>(V));
}

template <class T>
constexpr const TTypeInfo* DeducedTypeInfo() {
    if constexpr (std::is_same_v<T, bool>) return &TypeInfo_Boolean;
    else if constexpr (std::is_integral_v<T>) return &TypeInfo_Integer;
    else if constexpr (std::is_same_v<T, std::string>) return &TypeInfo_String;
    else return nullptr;  // method types name their type information explicitly
}

template <auto Getter>
TPropValue GetThunk(const TObject& Instance) {
    using A = Accessor<decltype(Getter)>;
    const auto& Self = static_cast<const typename A::Class&>(Instance);
    return ToPropValue(A::template Read<Getter>(Self));
}

template <auto Setter>
void SetThunk(TObject& Instance, const TPropValue& Value) {
    using A = Accessor<decltype(Setter)>;
    auto& Self = static_cast<typename A::Class&>(Instance);
    A::template Write<Setter>(Self, FromPropValue<typename A::Value>(Value));
}

template <auto Getter, auto Setter>
struct ValueOf {
    using Type = typename Accessor<decltype(Setter)>::Value;
};
template <auto Getter>
struct ValueOf<Getter, nullptr> {
    using Type = typename Accessor<decltype(Getter)>::Value;
};

}  // namespace Detail

// Declares one published property from its accessors (member functions or fields; nullptr for
// none). Strings, Booleans and integers know their type; a method type passes its own.
//   Published<&TDowser::GetFileMask, &TDowser::SetFileMask>("FileMask", "GetFileMask", "SetFileMask")
template <auto Getter, auto Setter>
TPropInfo Published(std::string_view Name, std::string_view ReadName, std::string_view WriteName,
                    const TTypeInfo* Type = nullptr, std::optional<int32_t> Default = std::nullopt) {
    using Value = typename Detail::ValueOf<Getter, Setter>::Type;
    TPropInfo Info;
    Info.Name = Name;
    Info.PropType = Type ? Type : Detail::DeducedTypeInfo<Value>();
    Info.ReadName = ReadName;
    Info.WriteName = WriteName;
    if constexpr (!std::is_same_v<decltype(Getter), std::nullptr_t>) Info.Get = &Detail::GetThunk<Getter>;
    if constexpr (!std::is_same_v<decltype(Setter), std::nullptr_t>) Info.Set = &Detail::SetThunk<Setter>;
    Info.Default = Default;
    return Info;
}

}  // namespace System
