// The pipe between the program and one probe process (probe/pluginprobe.h): made so that
// only the current user can open it, open to no other machine, one instance, and accepted only
// from the process the program started as its probe.
#pragma once

#include "base/handles.h"

#include <windows.h>

#include <string>

namespace probepipe {

// A security descriptor whose access list grants everything to the user of this process's
// token and nothing to anyone else; empty (Attributes() nullptr) when the token could not be
// read, and then the pipe is not made.
class TUserOnlySecurity {
public:
    TUserOnlySecurity();
    TUserOnlySecurity(const TUserOnlySecurity&) = delete;
    TUserOnlySecurity& operator=(const TUserOnlySecurity&) = delete;

    SECURITY_ATTRIBUTES* Attributes() { return made_ ? &attributes_ : nullptr; }

private:
    bool made_ = false;
    std::string user_;  // the TOKEN_USER with its SID
    std::string acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

// Makes the pipe of that name (duplex, overlapped, message mode, the first and only instance,
// local clients only, the current user alone); an empty handle when it cannot be made.
TKernelHandle Create(const std::string& name);

// What a client that connected is to the program.
enum class TClient {
    Probe,    // the process the program started
    Foreign,  // another process: refused (disconnected)
    Unknown,  // the system could not say which process it is: refused too
};

// Which process connected to pipe, compared with the probe's id; any other is disconnected.
TClient CheckClient(HANDLE pipe, DWORD probeId);

// The probe's side: opens the pipe of that name, waiting up to limit while another client holds
// its one instance (the program refuses it). INVALID_HANDLE_VALUE when it cannot.
HANDLE Open(const std::string& name, DWORD limit);

}  // namespace probepipe
