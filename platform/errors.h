#pragma once

#include <QString>

namespace platform {

// The system's text for an errno value, as strerror_r gives it; empty when there is none.
QString ErrnoText(int code);

} // namespace platform
