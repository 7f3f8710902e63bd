#pragma once
// The designer's history of one form: the states it was in before each change, to go back to
// (undo) and forward again (redo). A state is the form's text and the names of the components
// that were selected, so that going back also brings back what the user was working on.

#include <string>
#include <vector>

namespace Host {

struct TDesignState {
    std::string FormText;
    std::vector<std::string> Selection;
    bool operator==(const TDesignState&) const = default;
};

class TUndoHistory {
public:
    // The form changed from Before; what was undone until now can no longer be redone.
    void Changed(TDesignState Before);

    bool CanUndo() const { return !FUndo.empty(); }
    bool CanRedo() const { return !FRedo.empty(); }
    // The state to go back to; Current is what a later Redo returns to. Only when CanUndo.
    TDesignState Undo(TDesignState Current);
    // The state an Undo left; Current is what a later Undo returns to. Only when CanRedo.
    TDesignState Redo(TDesignState Current);

    // Forgets everything (a form opened or made anew).
    void Clear();

private:
    std::vector<TDesignState> FUndo;
    std::vector<TDesignState> FRedo;
};

}  // namespace Host
