/*
 * Finds the user's Documents and temporary folders and creates new private folders, handing each
 * path back as zero-terminated Windows-1252 text in the caller's buffer. The public functions
 * return false on a size of 0 without touching the buffer; otherwise they empty it first, so a
 * failure leaves an empty string. System paths must convert exactly, because a path with replaced
 * characters would name another folder.
 */
#include "platform/plat_folders.h"

#include "platform/win32/plat_wide.h"

#include <windows.h>

#include <sddl.h>
#include <shlobj.h>

#include <cstring>
#include <random>
#include <string>

namespace kelvo {
namespace {

// out must hold at least one byte.
bool copy_path(char* out, size_t size, const std::string& path) {
    // The zero needs a byte as well: 259 characters fit a size of 260, 260 do not.
    if (path.size() >= size) {
        out[0] = 0;
        return false;
    }
    memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

// A security descriptor that lets only the user of this process in, and what the folder holds
// inherit that; null when the user is not known.
PSECURITY_DESCRIPTOR private_descriptor() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    DWORD length = 0;
    // This call has no buffer and only reports the bytes needed. The SID that User.Sid points to
    // lies in the same buffer as the structure, so the buffer must outlive the conversion to text.
    GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    std::string buffer(length, '\0');
    wchar_t* sid = nullptr;
    const bool ok = length && GetTokenInformation(token, TokenUser, buffer.data(), length, &length) &&
                    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid,
                                           &sid);
    CloseHandle(token);
    if (!ok)
        return nullptr;
    // Protected (no inherited entries), full access for the user, inherited by files and folders.
    const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return nullptr;
    // The caller owns the descriptor and releases it with LocalFree.
    return descriptor;
}

} // namespace

bool plat_documents_folder(char* out, size_t size) {
    if (size == 0)
        return false;
    out[0] = 0;
    wchar_t* documents = nullptr;
    std::string path;
    // The exact conversion also succeeds, with an empty result, on empty text, hence the separate
    // test for an empty path.
    const bool ok = SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_CREATE, nullptr,
                                                   &documents)) &&
                    plat_1252_from_wide_exact(documents, &path) && !path.empty();
    CoTaskMemFree(documents);
    return ok && copy_path(out, size, path);
}

bool plat_temp_folder(char* out, size_t size) {
    if (size == 0)
        return false;
    out[0] = 0;
    wchar_t temp[MAX_PATH + 1];
    // When the buffer is too small the result is the size needed, above MAX_PATH, and temp holds
    // no usable path.
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    std::string path;
    return length > 0 && length <= MAX_PATH && plat_1252_from_wide_exact(temp, &path) &&
           copy_path(out, size, path);
}

bool plat_folder_make_private(const char* parent, const char* prefix, char* out, size_t size) {
    if (size == 0)
        return false;
    out[0] = 0;
    if (!parent || !prefix)
        return false;
    std::string base = parent;
    if (!base.empty() && base.back() != '/' && base.back() != '\\')
        base += '\\';
    base += prefix;
    // Tested before anything is created, so that copy_path cannot fail afterwards and leave behind
    // a folder the caller has no name for. A base of 20 characters needs a size of at least 27:
    // 20, six letters and the zero.
    if (base.size() + 6 >= size)
        return false;
    PSECURITY_DESCRIPTOR descriptor = private_descriptor();
    if (!descriptor)
        return false;
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    bool made = false;
    // A name taken already is never reused: another is drawn.
    for (int attempt = 0; attempt < 100 && !made; ++attempt) {
        std::string path = base;
        // The size of the array includes its zero; less 1, the index runs from 0 to 61.
        for (int i = 0; i < 6; ++i)
            path += letters[random() % (sizeof letters - 1)];
        if (CreateDirectoryW(plat_wide_path(path.c_str()).c_str(), &security)) {
            made = copy_path(out, size, path);
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            // Only a taken name is worth another draw; an error such as a missing parent would
            // meet the next name too.
            break;
        }
    }
    LocalFree(descriptor);
    return made;
}

} // namespace kelvo
