#pragma once
// A run of a form's search components, as the designer's Run window shows it. The run makes its
// own copy of the form from the form's text, so the components being designed never run; it
// starts every component whose package exports an Execute and that reports matches, and gathers
// their events, which arrive on the workers' threads, for the main thread. The main thread hears
// of new events through the main-thread queue, one post for however many arrived meanwhile, so a
// walk of hundreds of thousands of files does not flood the queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/FormDesigner.h"
#include "platform/host/FormFile.h"
#include "platform/host/Palette.h"

namespace Host {

// One match as OnMatchFound reported it, and which component found it.
struct TRunMatch {
    std::string Component;
    std::string FileName;
    int32_t Time = 0;
    int32_t Size = 0;
    int32_t Attr = 0;
};

// What arrived since the last Take.
struct TRunNews {
    std::vector<TRunMatch> Matches;
    std::string Searching;  // the directory of the latest OnProgress; empty when none came
    std::vector<std::string> Completed;  // components whose pass (or run) completed
};

class TFormRun {
public:
    // Makes the form's components from Form (FileName labels the messages); throws EFormError
    // when it does not load, and SysUtils::Exception when no component of it runs a search.
    TFormRun(const TPalette& Palette, const TFormObject& Form, const std::string& FileName);
    // Destroys the components as their contract says: a pass that is running finishes first,
    // while the main-thread queue is serviced. Nothing is heard of the run after that. A window
    // cancels and waits for !Busy() first, so that this does not hold its thread.
    ~TFormRun();
    TFormRun(const TFormRun&) = delete;
    TFormRun& operator=(const TFormRun&) = delete;

    // The names of the components that run, in the form's order.
    const std::vector<std::string>& Components() const { return FNames; }
    // Called on the main thread whenever something new has arrived; set before Start.
    void OnNews(std::function<void()> Heard);
    // Starts each component's search (its Execute).
    void Start();
    // What arrived since the last call; main thread.
    TRunNews Take();
    // True once every component's pass has completed.
    bool Finished() const;
    // Ends every component's pass early (those whose package exports a Cancel); any thread.
    void Cancel();
    // True while any component's pass runs (as far as its package exports Busy: one that does
    // not counts as busy until it completed).
    bool Busy() const;
    // What stands in the way of each component's search, seen before it starts: "Dowser1:
    // InitialDir /x is not a directory", "Dowser1: FileMask is empty".
    const std::vector<std::string>& Problems() const { return FProblems; }

private:
    struct TShared;
    class TSink;
    void FindProblems(const Classes::TComponent& C);

    std::shared_ptr<TShared> FShared;  // also held by the posts still in the queue
    std::vector<std::unique_ptr<TSink>> FSinks;
    std::unique_ptr<TFormDesigner> FForm;
    std::vector<std::string> FNames;
    std::vector<Classes::TComponent*> FRunning;
    std::vector<void (*)(void*)> FExecutes;
    std::vector<void (*)(void*)> FCancels;        // null where the package exports none
    std::vector<bool (*)(const void*)> FBusies;   // likewise
    std::vector<std::string> FProblems;
    std::vector<std::string> FDone;  // the components whose pass completed
};

}  // namespace Host
