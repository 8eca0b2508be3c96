/*
 * Turns a stored exception into text by rethrowing it, catching the loader's own error before
 * std::exception, which would also match it.
 */
#include "core/LoaderError.h"

QString ExceptionText(std::exception_ptr error)
{
    try {
        if (error) std::rethrow_exception(error);
    } catch (const LoaderError& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return QString();
}
