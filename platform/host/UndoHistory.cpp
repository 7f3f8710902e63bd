/*
 * Keeps two stacks of form states, newest last. Undo and Redo each pop one stack and push the
 * caller's current state on the other, so stepping back and forth loses nothing.
 */
#include "platform/host/UndoHistory.h"

#include <stdexcept>
#include <utility>

namespace Host {

void TUndoHistory::Changed(TDesignState Before) {
    FUndo.push_back(std::move(Before));
    FRedo.clear();
}

TDesignState TUndoHistory::Undo(TDesignState Current) {
    // Thrown before anything moves, so a failed call leaves both stacks unchanged.
    if (FUndo.empty()) throw std::logic_error("nothing to undo");
    TDesignState Back = std::move(FUndo.back());
    FUndo.pop_back();
    FRedo.push_back(std::move(Current));
    return Back;
}

TDesignState TUndoHistory::Redo(TDesignState Current) {
    if (FRedo.empty()) throw std::logic_error("nothing to redo");
    TDesignState Forward = std::move(FRedo.back());
    FRedo.pop_back();
    FUndo.push_back(std::move(Current));
    return Forward;
}

void TUndoHistory::Clear() {
    FUndo.clear();
    FRedo.clear();
}

}  // namespace Host
