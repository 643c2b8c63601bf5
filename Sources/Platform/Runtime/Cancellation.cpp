/*
 * Classifies a failure by rethrowing it and matching the type caught, since an exception_ptr
 * cannot be inspected directly.
 */
#include "Platform/Runtime/Cancellation.h"

#include <boost/asio/error.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/system/system_error.hpp>

namespace mirelund::platform {

bool isCancellation(const std::exception_ptr& failure) {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const boost::system::system_error& error) {
        return error.code() == boost::asio::error::operation_aborted;
    } catch (const boost::asio::multiple_exceptions& errors) {
        // Recursion covers a first exception that is itself a bundle, or null.
        return isCancellation(errors.first_exception());
    } catch (...) { return false; }
}

} // namespace mirelund::platform
