/*
 * Rethrows the exception being handled to sort it by type; bad_alloc must be caught before its
 * base, std::exception.
 */
#include "platform/exception_edge.h"

#include <exception>
#include <new>

namespace brindle {

QString currentExceptionText() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return edge_text::kOutOfMemory;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return edge_text::kUnknown;
    }
}

}  // namespace brindle
