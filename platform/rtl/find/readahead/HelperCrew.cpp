#include "platform/rtl/find/readahead/HelperCrew.h"

#include <exception>
#include <utility>

#include "platform/rtl/ThreadPlacement.h"

namespace SysUtils {

size_t THelperCrew::Start(size_t Wanted, const TBody& Body) {
    JoinGone();
    if (!WouldStart(Wanted)) return Wanted;
    const bool OneByOne = AddressSpaceLimited();
    const int From = Classes::CurrentCore();
    while (Live < Wanted) {
        if (!MemoryAllowsAnotherHelper()) return Live;
        const auto Place = static_cast<unsigned>(Live + 1);
        try {
            Threads.push_back(std::make_unique<THelper>());
            THelper* H = Threads.back().get();
            H->Thread = std::make_unique<THelperThread>([Body, From, Place, H] { Body(*H, From, Place); });
        } catch (const std::exception&) {  // std::system_error, std::bad_alloc
            if (!Threads.empty() && !Threads.back()->Thread) Threads.pop_back();
            NoThreads = Live == 0;
            return Live;
        }
        ++Live;
        if (OneByOne) {
            Starting = true;
            return Wanted;
        }
    }
    return Wanted;
}

bool THelperCrew::StartedOne() { return std::exchange(Starting, false); }

bool THelperCrew::End(THelper& H) {
    if (H.Ended) return false;
    H.Ended = true;
    --Live;
    return true;
}

void THelperCrew::Orphan() {
    static auto* const Orphans = new std::vector<std::unique_ptr<THelper>>;  // never destroyed: nothing of it is run down
    for (auto& H : Threads) Orphans->push_back(std::move(H));
    Threads.clear();
    Live = 0;
    Starting = false;
}

void THelperCrew::JoinAll() {
    for (auto& H : Threads) H->Thread->Join();
}

void THelperCrew::JoinGone() {
    for (auto It = Threads.begin(); It != Threads.end();) {
        if (!(*It)->Gone) {
            ++It;
            continue;
        }
        (*It)->Thread->Join();
        It = Threads.erase(It);
    }
}

}  // namespace SysUtils
