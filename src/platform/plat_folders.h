// The user's folders on the host: where personal documents and temporary files go. Paths come
// back as the host gives them (absolute or not, with or without a trailing '/').
#pragma once

#include <cstddef>

namespace kelvo {

// The user's documents folder: $XDG_DOCUMENTS_DIR when it is set and not empty, else
// "Documents" in the home folder ($HOME when set and not empty, else the account's home from
// the user database); on Windows the known folder of documents. The folder is made when missing
// (its parents are not). False, with out empty, when no home folder is known, the folder cannot
// be made or the path does not fit in size bytes (on Windows also when the path has characters
// that Windows-1252 lacks).
bool plat_documents_folder(char* out, size_t size);

// $TMPDIR when it is set and not empty, else "/tmp"; on Windows the system's temporary folder.
// False, with out empty, when the path does not fit in size bytes.
bool plat_temp_folder(char* out, size_t size);

// Makes a new folder that only the user may enter (mode 0700; on Windows an access list naming
// only the user) inside parent, named prefix plus
// six characters chosen so that the name is not taken; its path goes to out. Never reuses or
// follows what stands at a name already. False, with out empty, when the path does not fit in
// size bytes or the folder cannot be made.
bool plat_folder_make_private(const char* parent, const char* prefix, char* out, size_t size);

} // namespace kelvo
