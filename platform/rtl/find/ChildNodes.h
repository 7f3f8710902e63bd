#pragma once
// The read-ahead nodes of the subdirectories of a directory an enumeration holds, by the offsets
// of their records: the helpers read each for the walk, which takes it when it enters it.
// Internal to the enumeration.
//
// The walk enters the subdirectories in listing order, so Pos only moves on, until the nodes are
// handed out anew.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/Find.h"
#include "platform/rtl/FindReadAhead.h"

namespace SysUtils {

struct TChildNodes {
    std::vector<TChildNode> Nodes;  // by offset, ascending, as the helpers were handed them
    size_t Pos = 0;                 // the first of Nodes not behind the record looked at

    // The node of the subdirectory whose record is at Offset; a null one where it has none.
    const TNodeRef& At(size_t Offset) {
        static const TNodeRef None;
        while (Pos < Nodes.size() && Nodes[Pos].Offset < Offset) ++Pos;
        return Pos < Nodes.size() && Nodes[Pos].Offset == Offset ? Nodes[Pos].Node : None;
    }
    // The node of the subdirectory Rest ("name/") whose record is at Offset, taken out, for the
    // enumeration of that subdirectory; null where it has none or Rest is not its name.
    TNodeRef Take(size_t Offset, std::string_view Rest) {
        if (Nodes.empty()) return nullptr;
        while (Pos < Nodes.size() && Nodes[Pos].Offset < Offset) ++Pos;
        if (Pos == Nodes.size() || Nodes[Pos].Offset != Offset || !Nodes[Pos].Node) return nullptr;
        const std::string& Name = NodeName(Nodes[Pos].Node);
        if (Rest.size() != Name.size() + 1 || Rest.back() != PathDelim || Rest.compare(0, Name.size(), Name) != 0) return nullptr;
        return std::move(Nodes[Pos].Node);
    }
};

}  // namespace SysUtils
