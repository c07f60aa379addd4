// Errors of the program. Handlers let them travel up to the window procedure's exception
// firewall (or catch std::exception themselves), where what() is shown in the application's
// standard error box.
#pragma once

#include <stdexcept>
#include <string>

// Base of every error the program raises.
class ECorvantaError : public std::runtime_error {
public:
    explicit ECorvantaError(const std::string& message) : std::runtime_error(message) {}
};

// A registry value that cannot be read or written, or holds the wrong type.
class ERegistryException : public ECorvantaError {
public:
    using ECorvantaError::ECorvantaError;
};

// An INI file that the system refuses to write.
class EIniFileException : public ECorvantaError {
public:
    using ECorvantaError::ECorvantaError;
};

// A failed call of a component (COM) interface: carries the result code and the system's
// text for it.
class EOleSysError : public ECorvantaError {
public:
    EOleSysError(const std::string& message, long errorCode)
        : ECorvantaError(message), errorCode_(errorCode) {}
    // The HRESULT of the failed call.
    long ErrorCode() const { return errorCode_; }

private:
    long errorCode_;
};

// The system's message text for an error code (GetLastError) or a result code (HRESULT),
// without the line break and blanks it ends with; empty when the system has none.
std::string SystemMessageText(unsigned long code);

// Raises EOleSysError for a failed result code, with the system's message text for it (or the
// code in hexadecimal when the system has none). Does nothing for a success code.
void OleCheck(long resultCode);
