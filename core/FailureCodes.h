#pragma once

// The failure codes this system raises or meets, each named once. The toolkit throws with these
// names, the route helper's client reports them, and every one of them has a message text
// (core/ErrorText.cpp): the failure-text test walks kKnownFailureCodes, so a code added here
// without a text fails it.
#include "platform/Types.h"

#include <cstdint>

namespace failure {

// Raised by the skinned toolkit.
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT kNotEnoughMemory = HresultFromWin32(8);
constexpr HRESULT kInvalidData = HresultFromWin32(13);
constexpr HRESULT kResourceDataNotFound = HresultFromWin32(1812);
constexpr HRESULT kResourceTypeNotFound = HresultFromWin32(1813);
constexpr HRESULT kResourceNameNotFound = HresultFromWin32(1814);
constexpr HRESULT kInvalidState = HresultFromWin32(5023);

// Met in component calls and from the route helper.
constexpr HRESULT kUnexpected = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT kNotImplemented = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kAccessDenied = HresultFromWin32(5);
constexpr HRESULT kFileNotFound = HresultFromWin32(2);
constexpr HRESULT kInvalidHandle = HresultFromWin32(6);
constexpr HRESULT kClassNotRegistered = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT kServerExecutionFailed = static_cast<HRESULT>(0x80080005u);
constexpr HRESULT kElementNotFound = HresultFromWin32(1168);
constexpr HRESULT kServerUnavailable = HresultFromWin32(1722);

constexpr HRESULT kKnownFailureCodes[] = {
    kFail,
    kOutOfMemory,
    kNotEnoughMemory,
    kInvalidData,
    kResourceDataNotFound,
    kResourceTypeNotFound,
    kResourceNameNotFound,
    kInvalidState,
    kUnexpected,
    kNotImplemented,
    kPointer,
    kInvalidArgument,
    kAccessDenied,
    kFileNotFound,
    kInvalidHandle,
    kClassNotRegistered,
    kServerExecutionFailed,
    kElementNotFound,
    kServerUnavailable,
};

} // namespace failure
