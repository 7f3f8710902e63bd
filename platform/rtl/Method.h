#pragma once
// Method pointers: a code address and the instance it is called on, as one small value; and an
// event's handler, which is one of those or any callable.

#include <functional>
#include <memory>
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

// An event's handler as a component holds it: a method pointer (what a published event shows the
// property table, and a form file names) or any callable taking the same arguments (a lambda with
// captures, a std::function). Setting one takes the place of the other; with a callable set, the
// method pointer reads unassigned. Copies share the callable, so a copy costs no allocation.
template <class... Args>
class TEventHandler {
public:
    using TMethodType = TMethodPointer<Args...>;
    using TCallable = std::function<void(Args...)>;

    TEventHandler() = default;
    TEventHandler(TMethodType M) : Method(M) {}
    TEventHandler(TCallable F) : Call(F ? std::make_shared<const TCallable>(std::move(F)) : nullptr) {}

    bool Assigned() const { return Method.Assigned() || Call != nullptr; }
    // Calls the handler; the caller tests Assigned() first.
    void operator()(Args... Arguments) const {
        if (Call)
            (*Call)(std::forward<Args>(Arguments)...);
        else
            Method(std::forward<Args>(Arguments)...);
    }
    // The method pointer; unassigned when the handler is a callable (or nothing).
    TMethodType MethodPointer() const { return Method; }

private:
    TMethodType Method;
    std::shared_ptr<const TCallable> Call;
};

namespace Detail {
template <class M>
struct HandlerOf;
template <class... Args>
struct HandlerOf<TMethodPointer<Args...>> {
    using Type = TEventHandler<Args...>;
};
}  // namespace Detail

// The handler type of a method type: TEventHandlerFor<TNotifyEvent>.
template <class M>
using TEventHandlerFor = typename Detail::HandlerOf<M>::Type;

}  // namespace System
