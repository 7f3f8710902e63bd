#pragma once
// Real trees in a scratch folder, and a recorder of a component's events in arrival order.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/MainThreadQueue.h"
#include "platform/rtl/Thread.h"
#include "search/Dowser.h"
#include "tests/rtl/ThreadTestSupport.h"

namespace SearchTest {

// A scratch directory, removed with everything in it.
class TTempTree {
public:
    TTempTree() {
        char Template[] = "/tmp/dowsertest.XXXXXX";
        const char* P = ::mkdtemp(Template);
        if (!P) throw std::runtime_error("mkdtemp failed");
        Root = P;
    }
    ~TTempTree() {
        std::error_code Ignored;
        std::filesystem::remove_all(Root, Ignored);
    }
    TTempTree(const TTempTree&) = delete;
    TTempTree& operator=(const TTempTree&) = delete;

    std::string operator/(const std::string& Rel) const { return Root + "/" + Rel; }
    void Dir(const std::string& Rel) const { std::filesystem::create_directories(*this / Rel); }
    void File(const std::string& Rel, const std::string& Content = "") const {
        const int Fd = ::open((*this / Rel).c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (Fd < 0) throw std::runtime_error("cannot create " + Rel);
        if (!Content.empty() && ::write(Fd, Content.data(), Content.size()) < 0) throw std::runtime_error("write");
        ::close(Fd);
    }
    void Link(const std::string& Rel, const std::string& Target) const {
        if (::symlink(Target.c_str(), (*this / Rel).c_str()) != 0) throw std::runtime_error("symlink " + Rel);
    }

    std::string Root;
};

struct TMatch {
    int32_t Time, Size, Attr;
    std::string FileName;
};

// Records every event as a line: "progress DIR MASK", "match FILENAME", "complete worker|main".
// Handlers may be called from the worker and the main thread; the record is guarded.
class TRecorder {
public:
    void Attach(Dowser::TDowser& D) {
        D.SetOnProgress(System::Bind<&TRecorder::Progress>(this));
        D.SetOnMatchFound(System::Bind<&TRecorder::Match>(this));
        D.SetOnComplete(System::Bind<&TRecorder::Complete>(this));
    }

    void Progress(System::TObject* Sender, const std::string& Dir, const std::string& Mask) {
        Note(Sender, "progress " + Dir + " " + Mask);
        if (OnProgress) OnProgress(Dir);
    }
    void Match(System::TObject* Sender, int32_t Time, int32_t Size, int32_t Attr, const std::string& Name) {
        {
            std::lock_guard G(Lock);
            Matches.push_back({Time, Size, Attr, Name});
        }
        Note(Sender, "match " + Name);
        if (OnMatch) OnMatch(Name);
    }
    void Complete(System::TObject* Sender) {
        Note(Sender, Classes::IsMainThread() ? "complete main" : "complete worker");
        ++Completes;
    }

    std::vector<std::string> Lines() const {
        std::lock_guard G(Lock);
        return Events;
    }
    std::vector<TMatch> AllMatches() const {
        std::lock_guard G(Lock);
        return Matches;
    }
    void Clear() {
        std::lock_guard G(Lock);
        Events.clear();
        Matches.clear();
    }
    // The worker, as every event names it.
    Classes::TThread* Worker() const {
        std::lock_guard G(Lock);
        return dynamic_cast<Classes::TThread*>(Sender);
    }

    // Waits, servicing the main-thread queue, until Count completes have arrived.
    bool WaitCompletes(int Count) {
        const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Completes < Count) {
            if (std::chrono::steady_clock::now() > End) return false;
            Classes::CheckSynchronize(5);
        }
        return true;
    }
    // Waits until the pass's completion has arrived and the worker has gone idle.
    bool WaitIdle(int Count) {
        return WaitCompletes(Count) && TestSupport::Eventually([&] {
                   Classes::TThread* W = Worker();
                   return W && W->Suspended();
               });
    }

    std::atomic<int> Completes{0};
    std::atomic<bool> SenderWasAlwaysTheWorker{true};
    std::function<void(const std::string&)> OnMatch, OnProgress;  // set before the pass starts

private:
    void Note(System::TObject* S, std::string Line) {
        std::lock_guard G(Lock);
        if (!Sender) Sender = S;
        if (S != Sender || !dynamic_cast<Dowser::TDowserThread*>(S)) SenderWasAlwaysTheWorker = false;
        Events.push_back(std::move(Line));
    }

    mutable std::mutex Lock;
    System::TObject* Sender = nullptr;
    std::vector<std::string> Events;
    std::vector<TMatch> Matches;
};

}  // namespace SearchTest
