#pragma once
// What the downloads ask the server for, in which order and grouping: pure rules, kept apart from the
// transfers so that each can be read and tested on its own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/update_list/file_entry.h"
#include "platform/message_box.h"

namespace brightmoor::engine {

// An entry larger than this is fetched on its own; one of this size or less goes into a batch.
inline constexpr std::int64_t kLargeFileThreshold = 9'437'184;  // 9 MiB
// A batch is sent once the sizes of its entries add up to more than this; the entry that crosses the
// limit is still part of it.
inline constexpr std::int64_t kBatchSizeLimit = 18'874'368;  // 18 MiB

// A batch also ends before it would hold more than kBatchNameLimit names or more than
// kBatchNameBytesLimit bytes of request list ("name.bz2" and its "*"), so that a release of many tiny
// files is not asked for in one request that the server refuses. Our download.php takes at most 100,000
// names and 16 MiB of names; its nginx recipe sends a batch of up to 4,096 objects straight from disk
// (a longer one goes through PHP and nginx's disk) and keeps up to 1 MiB of names in memory. Half of
// each keeps every batch on the fast path.
inline constexpr std::size_t kBatchNameLimit = 2'000;
inline constexpr std::size_t kBatchNameBytesLimit = 524'288;  // 512 KiB

// Puts the entries above kLargeFileThreshold first, in their order, in one forward pass; the end marker
// (size 0) stays last.
void MoveLargeFirst(DownloadList& list);

// Every folder the entries' paths need, parents before children, "\" separators: for "a\b\c.txt" the
// folders "a" and "a\b". Ordered by plain byte comparison, so a parent always precedes its children.
std::vector<std::string> FoldersToCreate(const DownloadList& list);

// The index one past the last entry of the batch that starts at `first`; `endMarker` is the index of the
// list's end marker. A batch holds at least one entry.
std::size_t BatchEnd(const DownloadList& list, std::size_t first, std::size_t endMarker);

// "name1.bz2*name2.bz2*...": the request names of entries [first, end), backslashes kept. A name too
// long for a request is cut after a "Too long" warning through `show`, as is the path of SingleObjectUrl.
std::string BatchRequestList(const DownloadList& list, std::size_t first, std::size_t end,
                             const platform::MessagePresenter& show);

// The address of one object: `serverUrl` + the path with "/" between folders, UTF-8 percent-escaped
// (upper-case hex digits) + ".bz2". The folder separators stay readable.
std::string SingleObjectUrl(std::string_view serverUrl, std::string_view path,
                            const platform::MessagePresenter& show);

// The form body of a batch request: "files=" + the escaped, bzip2-compressed request list.
std::string BatchRequestBody(std::string_view requestList);

// The reply text shown when a batch fails: "Missing <name>.bz2" becomes the entry's path.
std::string ShortenedReply(std::string_view reply);

}  // namespace brightmoor::engine
