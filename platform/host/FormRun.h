#pragma once
// A run of a form's search components, as the designer's Run window shows it. The run makes its
// own copy of the form from the form's text, so the components being designed never run; it
// starts every component whose package exports an Execute and that reports matches, and gathers
// their events, which arrive on the workers' threads, for the main thread. The main thread hears
// of new events through the main-thread queue, one post for however many arrived meanwhile, so a
// walk of hundreds of thousands of files does not flood the queue. Directories a pass could not
// read are told as problems of the component whose InitialDir holds them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/ComponentExecute.h"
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
    std::vector<std::string> Problems;   // "Dowser1: cannot open '/x': Permission denied"
};

class TFormRun {
public:
    // Makes the form's components from Form (FileName labels the messages); throws EFormError
    // when it does not load, and SysUtils::Exception when no component of it runs a search.
    TFormRun(const TPalette& Palette, const TFormObject& Form, const std::string& FileName);
    // Cancels the passes that run (where the components can be cancelled) and destroys the
    // components as their contract says: a pass that is still running ends first, while the
    // main-thread queue is serviced. Nothing is heard of the run after that.
    ~TFormRun();
    TFormRun(const TFormRun&) = delete;
    TFormRun& operator=(const TFormRun&) = delete;

    // The names of the components that run, in the form's order.
    const std::vector<std::string>& Components() const { return FNames; }
    // Called on the main thread whenever something new has arrived; set before Start.
    void OnNews(std::function<void()> Heard);
    // Starts each component's search (its Execute).
    void Start();
    // Ends the running passes early (each component's Cancel, where it has one): each completes
    // as a pass does, so Finished() still comes. Main thread.
    void Cancel();
    // What arrived since the last call; main thread.
    TRunNews Take();
    // True once every component's pass has completed.
    bool Finished() const;
    // True while any component's pass runs (one whose class has no WaitForIdle counts as running
    // until it completed); it never waits. Main thread.
    bool Busy();
    // What stands in the way of each component's search, seen before it starts: "Dowser1:
    // InitialDir /x does not exist", "Dowser1: FileMask is empty".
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
    std::vector<TSearchEntries> FEntries;
    std::vector<std::string> FDone;  // the components whose pass completed
    std::vector<std::string> FProblems;
};

}  // namespace Host
