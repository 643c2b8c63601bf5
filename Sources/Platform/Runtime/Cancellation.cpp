#include "Platform/Runtime/Cancellation.h"

#include <asio/error.hpp>
#include <asio/multiple_exceptions.hpp>

#include <system_error>

namespace mirelund::platform {

bool isCancellation(const std::exception_ptr& failure) {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& error) {
        return error.code() == asio::error::operation_aborted;
    } catch (const asio::multiple_exceptions& errors) {
        return isCancellation(errors.first_exception());
    } catch (...) {
        return false;
    }
}

} // namespace mirelund::platform
