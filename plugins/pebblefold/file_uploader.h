#pragma once
// Writing a local file from the host's copy pipe.
#include <memory>
#include <string>

#include "contract/host_services.h"

class DeferredSync;
class TempSweeper;

// Writes file->filename of file->size bytes into the folder `parent`, pulling
// the bytes in order from source->Read in chunks of 512 KiB and calling the
// handle's progress after each (total = size). The bytes go to a temporary
// file in the same folder that replaces the target only once every byte has
// been written and flushed; on any failure or cancel it is removed and an
// existing file of that name is untouched. On 0 *file holds the stored file's
// record. 23 for a name that would leave the folder; 4 for a negative size or
// missing source; 22 when the folder or the temporary file cannot be opened
// for lack of rights, or a folder has that name; 17 when they cannot be
// opened otherwise (the folder does not exist, ...); 9 when the size of a file
// over one chunk cannot be reserved, a write fails or the file cannot be put
// in place; 11 when cancelled; 1 when the source fails, ends early or
// over-delivers. On failure *why (when given) tells the reason. `sweeper`
// (may be null) removes the stale temporary files of the folder the first
// time this object writes into it. With `deferred` enabled a new file (no
// file of that name yet) is put in place without its own flush (a file
// replacing another is flushed first always) and the folder of every stored
// file is noted for the next DeferredSync::Flush, which makes the rename
// durable too.
// Worker threads, concurrently.
int UploadLocalFile(const std::string &parent, const std::shared_ptr<_FS_HANDLE> &handle,
                    ICacheIO *source, _FS_FILE_V2 *file, DeferredSync *deferred = nullptr,
                    TempSweeper *sweeper = nullptr, std::string *why = nullptr);
