/*
 * Makes, vets and opens a local message pipe between two processes. Create needs its security
 * object only during the call, because the system copies the descriptor into the new pipe.
 * CheckClient makes sense only once a client has connected; when it disconnects one, the single
 * instance can be freed for the client retrying in Open.
 */
#include "probe/probepipe.h"

#include <algorithm>

namespace probepipe {

TUserOnlySecurity::TUserOnlySecurity() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    const TKernelHandle owned(token);
    DWORD size = 0;
    // Expected to fail: it only reports the size needed, so size is tested, not the result.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return;
    user_.resize(size);
    if (!GetTokenInformation(token, TokenUser, user_.data(), size, &size)) return;
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    if (!IsValidSid(sid)) return;
    // ACCESS_ALLOWED_ACE already holds the SID's first four bytes, so this is slightly generous: a
    // 28-byte SID gives 8 + 12 + 28 = 48, where 44 would do.
    const DWORD aclSize = static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) +
                                             GetLengthSid(sid));
    acl_.resize(aclSize);
    const PACL acl = reinterpret_cast<PACL>(acl_.data());
    // The descriptor stores a pointer to the list, not a copy, so acl_ must not be resized
    // afterwards.
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE))
        return;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    made_ = true;
}

TKernelHandle Create(const std::string& name) {
    TUserOnlySecurity security;
    if (security.Attributes() == nullptr) return TKernelHandle();
    const HANDLE pipe = CreateNamedPipeA(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
        64 * 1024, 64 * 1024, 0, security.Attributes());
    return TKernelHandle(pipe != INVALID_HANDLE_VALUE ? pipe : nullptr);
}

TClient CheckClient(HANDLE pipe, DWORD probeId) {
    ULONG client = 0;
    const TClient kind = !GetNamedPipeClientProcessId(pipe, &client) ? TClient::Unknown
                         : client == probeId                         ? TClient::Probe
                                                                     : TClient::Foreign;
    if (kind != TClient::Probe) DisconnectNamedPipe(pipe);
    return kind;
}

HANDLE Open(const std::string& name, DWORD limit) {
    const ULONGLONG end = GetTickCount64() + limit;
    for (;;) {
        const HANDLE pipe = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        // Only a busy pipe is retried; a missing one fails at once.
        if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) return pipe;
        const ULONGLONG now = GetTickCount64();
        // Leaves at least 1 ms for the wait below, where 0 would mean the pipe's default timeout.
        // With 400 ms left it waits up to 400, with 5000 up to 1000.
        if (now >= end) return INVALID_HANDLE_VALUE;
        // Free again once the program has refused the client that holds it.
        WaitNamedPipeA(name.c_str(), static_cast<DWORD>(std::min<ULONGLONG>(end - now, 1000)));
    }
}

}  // namespace probepipe
