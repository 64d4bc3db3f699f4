#pragma once

// Scoped lending of a raw drawing handle to a wrapper object: construction attaches the handle,
// destruction detaches it again, so the handle is never closed by the wrapper.
#include "core/FailureCodes.h"
#include "core/VekException.h"

// Where the toolkit's failures are said to happen, as the failure texts name them.
inline constexpr const char* kWinAutoSource = "common/winAuto";

template <class T, class H> class CAutoAttach {
public:
    CAutoAttach(T& object, H handle) : m_object(object) {
        if (!m_object.Attach(handle))
            throw new CVekException(failure::kInvalidState, 41, kWinAutoSource,
                                    "CAutoAttach<class CDC,struct HDC__ *>::CAutoAttach");
    }
    ~CAutoAttach() { m_object.Detach(); }
    CAutoAttach(const CAutoAttach&) = delete;
    CAutoAttach& operator=(const CAutoAttach&) = delete;

private:
    T& m_object;
};
