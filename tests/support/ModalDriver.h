#pragma once
// Driving a modal form from a test: a script on a helper thread sends real input while the main
// thread runs the modal loop. Header-only, so the X support library needs no controls.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/rtl/MainThreadQueue.h"
#include "platform/vcl/Forms.h"
#include "tests/support/Xvfb.h"

namespace TestSupport {

// What RunModal reports when the script ended but the form never closed.
inline constexpr Controls::TModalResult mrStuck = -1;

// Runs Show (which shows Form modally) on this thread while Script runs on a helper thread.
// Once the script has ended the form gets up to GraceSeconds to close; if it does not, it is
// closed with mrStuck, so a test never hangs on a form that missed its input.
inline Controls::TModalResult RunModal(Forms::TForm& Form, const std::function<Controls::TModalResult()>& Show,
                                       const std::function<void()>& Script, int GraceSeconds = 20) {
    std::atomic<bool> Returned{false};
    std::thread Helper([&] {
        try {
            Script();
        } catch (const std::exception& E) {
            ADD_FAILURE() << "test script failed: " << E.what();
        }
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(GraceSeconds);
        while (!Returned && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!Returned) {
            // A drop-down left open runs a loop of its own that the form's posts cannot reach.
            Run("xdotool key Escape", 10);
            Classes::QueueOnMainThread([&Form] { Form.SetModalResult(mrStuck); });
        }
    });
    Controls::TModalResult Result = mrStuck;
    try {
        Result = Show();
    } catch (...) {
        Returned = true;
        Helper.join();
        throw;
    }
    Returned = true;
    Helper.join();
    return Result;
}

// Runs Call on the main thread (which must be servicing the main-thread queue) and returns its
// result; for a script that reads the controls while the form is up.
template <class F>
auto OnMainThread(F Call, int TimeoutSeconds = 30) -> decltype(Call()) {
    using R = decltype(Call());
    auto Promise = std::make_shared<std::promise<R>>();
    std::future<R> Result = Promise->get_future();
    Classes::QueueOnMainThread([Promise, Call]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                Call();
                Promise->set_value();
            } else {
                Promise->set_value(Call());
            }
        } catch (...) {
            Promise->set_exception(std::current_exception());
        }
    });
    if (Result.wait_for(std::chrono::seconds(TimeoutSeconds)) != std::future_status::ready)
        throw std::runtime_error("the main thread did not run a posted call in time");
    return Result.get();
}

// Where a point of a control (X, Y in the control's own coordinates) is on the screen: with no
// window manager a form's client area sits exactly at its Left and Top.
struct TScreenPoint {
    int X = 0, Y = 0;
};
inline TScreenPoint ScreenPoint(Controls::TControl& Control, int X, int Y) {
    TScreenPoint P{X, Y};
    Controls::TControl* C = &Control;
    for (; C && !dynamic_cast<Forms::TForm*>(C); C = C->GetParent()) {
        P.X += C->GetLeft();
        P.Y += C->GetTop();
    }
    if (C) {
        P.X += C->GetLeft();
        P.Y += C->GetTop();
    }
    return P;
}
inline TScreenPoint ScreenCenter(Controls::TControl& Control) {
    return ScreenPoint(Control, Control.GetWidth() / 2, Control.GetHeight() / 2);
}

}  // namespace TestSupport
