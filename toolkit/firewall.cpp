/*
 * Turns a captured exception into text by rethrowing it and catching it by type.
 */
#include "toolkit/firewall.h"

std::string ExceptionText(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "Unknown exception";
}
