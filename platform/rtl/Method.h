#pragma once
// Method pointers: a code address and the instance it is called on, as one small value.

#include <utility>

namespace System {

class TObject;

// The untyped form of every method pointer; what the property table and form files handle.
struct TMethod {
    using TCode = void (*)();
    TCode Code = nullptr;
    void* Data = nullptr;

    bool operator==(const TMethod&) const = default;
};

// A typed method pointer. Assigned when its code is not null; copying copies code and instance.
// The code is a thunk that casts the instance back and calls the bound member function, so a
// method pointer needs no allocation and two bindings of the same member and object compare equal.
template <class... Args>
class TMethodPointer {
public:
    using TCode = void (*)(void* Data, Args...);

    constexpr TMethodPointer() = default;
    constexpr TMethodPointer(TCode Code, void* Data) : Code(Code), Data(Data) {}

    // Binds a member function `void C::M(Args...)` to an instance.
    template <auto Member, class C>
    static TMethodPointer Bind(C* Instance) {
        return TMethodPointer(&Thunk<Member, C>, static_cast<void*>(Instance));
    }

    constexpr bool Assigned() const { return Code != nullptr; }

    // Calls the handler; the caller tests Assigned() first.
    void operator()(Args... Arguments) const { Code(Data, std::forward<Args>(Arguments)...); }

    TMethod AsMethod() const { return TMethod{reinterpret_cast<TMethod::TCode>(Code), Data}; }
    static TMethodPointer FromMethod(TMethod M) {
        return TMethodPointer(reinterpret_cast<TCode>(M.Code), M.Data);
    }

    bool operator==(const TMethodPointer&) const = default;

    TCode Code = nullptr;
    void* Data = nullptr;

private:
    template <auto Member, class C>
    static void Thunk(void* Data, Args... Arguments) {
        (static_cast<C*>(Data)->*Member)(std::forward<Args>(Arguments)...);
    }
};

namespace Detail {
template <class T>
struct MethodOf;
template <class C, class... Args>
struct MethodOf<void (C::*)(Args...)> {
    using Class = C;
    using Type = TMethodPointer<Args...>;
};
}  // namespace Detail

// Bind<&THandler::OnDone>(&Handler): a method pointer whose type follows the member's signature.
template <auto Member>
auto Bind(typename Detail::MethodOf<decltype(Member)>::Class* Instance) {
    using Traits = Detail::MethodOf<decltype(Member)>;
    return Traits::Type::template Bind<Member>(Instance);
}

}  // namespace System
