#include "platform/rtl/find/readahead/ServedWalks.h"

#include <algorithm>
#include <utility>

#include "platform/rtl/find/readahead/Places.h"

namespace SysUtils {

namespace {
// A copy of Filter that trusts the helpers.
std::shared_ptr<const TFilter> Trusting(const TFilter& Filter) {
    TFilter F = Filter;
    F.Trusts = true;
    return std::make_shared<const TFilter>(std::move(F));
}
}  // namespace

bool TServedWalk::NewStart(std::string& Start) {
    if (Starts == 0xFFFFFF) return false;
    Start = ChildPlace(Root, 0xFFFFFF - ++Starts);
    return true;
}

void TServedWalk::Follow(std::shared_ptr<const TFilter> Filter) {
    Latest = Trusts && !Filter->Trusts ? Trusting(*Filter) : std::move(Filter);
}

void TServedWalk::StatAlso(const TMaskMatcher& Also) {
    if (!Latest) return;
    TFilter F = *Latest;
    F.Also = Also;
    F.KnowsAlso = true;
    Latest = std::make_shared<const TFilter>(std::move(F));
}

void TServedWalk::Trust(bool Waiting) {
    Trusts = true;
    Waits = Waits || Waiting;
    if (Latest && !Latest->Trusts) Latest = Trusting(*Latest);
}

bool TServedWalk::NoteOpen(std::chrono::nanoseconds Waited) {
    if (Wait.count() != 0) return false;
    const bool Slow = Waited > std::chrono::nanoseconds(0);
    Opens.Note(Slow, Waited);
    if (!Slow || !Opens.Waits()) return false;
    Wait = Opens.Typical();
    return true;
}

TWalkId TServedWalks::Add() {
    const TWalkId Id = ++Last;
    TServedWalk& W = Walks[Id];
    W.Root = ChildPlace(std::string(), static_cast<size_t>(Id & 0xFFFFFF));
    W.PastRoot = PastPrefix(W.Root);
    return Id;
}

TServedWalk* TServedWalks::Find(TWalkId Id) {
    const auto It = Walks.find(Id);
    return It == Walks.end() ? nullptr : &It->second;
}

const TServedWalk* TServedWalks::Find(TWalkId Id) const {
    const auto It = Walks.find(Id);
    return It == Walks.end() ? nullptr : &It->second;
}

bool TServedWalks::AnyWaits() const {
    return std::any_of(Walks.begin(), Walks.end(), [](const auto& W) { return W.second.Waits; });
}

bool TServedWalks::AnySlow() const {
    return std::any_of(Walks.begin(), Walks.end(), [](const auto& W) { return W.second.Slow(); });
}

}  // namespace SysUtils
