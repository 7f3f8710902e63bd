#pragma once
// Reading ahead of a walk: shared helper threads that read the directories a walk is about to
// enter, in the order the walk will enter them, so that the walk's own calls find them in the
// kernel's caches when it gets there, or find their listing already read: a listing is handed on
// only while a fresh stat shows the directory unchanged since before it was read. Internal to the
// enumeration.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/FindListing.h"
#include "platform/rtl/Wildcard.h"

namespace SysUtils {

struct TReadAheadChild {
    std::string Name;
    ino_t Inode;  // as the directory listed it; tells the helpers what they know already
};

// Tells the helpers that a walk is at the absolute directory Dir (ending in '/', the directory
// Device/Inode) and will enter Children next, in this order, and below each of them the
// subdirectories whose names Mask matches and that carry none of the Excluded attribute bits.
// AlsoStats, when known, matches the other entries the walk asks for (its matches): the helpers
// read only those entries' inodes, all of them otherwise. Returns at once; does nothing on a
// machine with too few cores for helpers to pay off.
void ReadAhead(const std::string& Dir, dev_t Device, ino_t Inode, const std::vector<TReadAheadChild>& Children,
               const TMaskMatcher& Mask, int32_t Excluded, const TMaskMatcher* AlsoStats);

// Whether ReadAhead does anything here; false on one or two cores.
bool ReadAheadAvailable();

// Called by a walk after its first read of a directory. When its thread has lately had to read
// blocks from the disk, read-ahead turns on for a while; on a warm cache it stays off, where
// helpers reading the same directories as the walk would only slow it down.
void NoteFirstRead();
// Whether directories have lately come from the disk, so that reading ahead pays.
bool ReadAheadWanted();
// Reads ahead whatever the cache, so that tests on a warm tree exercise the helpers.
void ForceReadAhead(bool On);

// Takes the listing a helper read of the directory whose fresh stat is St, when the stamp the
// helper took before reading shows the directory unchanged since; Into then holds the whole
// directory. False when there is none (or it is stale).
bool TakeReadListing(const struct stat& St, TListing& Into);

// How many helper threads are running (started on first use, never more than the cores).
size_t ReadAheadHelpers();

}  // namespace SysUtils
