#pragma once
// The small COM layer shared by the plug-in and its hosts: GUIDs, the
// reference-counted interface base, the class factory, IInterface and the
// in-place activation the shell uses to give the control a window.
//
// Both sides are built by the same compiler with the same standard library,
// so C++ types (MJHostPtr, QWidget*) cross the library boundary as they are.

#include "host/api/HostApi.h"
#include "platform/HResult.h"

#include <cstdint>
#include <optional>
#include <string>

class QWidget;

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}

// "{9E332664-A826-48D5-B2D6-ECD697CAD674}": braces, upper-case hexadecimal.
std::string GuidToString(const GUID& guid);
// Accepts the braced form in either letter case; nullopt when malformed.
std::optional<GUID> GuidFromString(const std::string& str);

constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

// The fixed identities of the plug-in.
inline constexpr GUID CLSID_Interface =
    {0x9E332664, 0xA826, 0x48D5, {0xB2, 0xD6, 0xEC, 0xD6, 0x97, 0xCA, 0xD6, 0x74}};
inline constexpr GUID IID_IInterface =
    {0xB38CEC3B, 0xF531, 0x4D9C, {0xB7, 0xEA, 0x85, 0x37, 0x3E, 0xE5, 0x3D, 0x23}};
inline constexpr GUID LIBID_SLEEVERY2Lib =
    {0xFF293884, 0x073A, 0x4782, {0x85, 0x00, 0xD8, 0x0B, 0xF4, 0x3B, 0x29, 0x15}};
inline constexpr GUID IID_IUnknown =
    {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IDispatch =
    {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IClassFactory =
    {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IOleWindow =
    {0x00000114, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IOleInPlaceObject =
    {0x00000113, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) = 0;
    virtual HRESULT LockServer(bool bLock) = 0;

protected:
    ~IClassFactory() = default;
};

// The control's own interface. The host object crosses as a shared pointer.
struct IInterface : IUnknown {
    virtual HRESULT Init(const MJHostPtr& pDisp) = 0;
    virtual HRESULT Terminate() = 0;

protected:
    ~IInterface() = default;
};

// In-place activation: the host gives the control a parent window; the
// control creates its own window inside it (that window is g_hwndMain).
struct IOleInPlaceObject : IUnknown {
    virtual HRESULT InPlaceActivate(QWidget* pParent, QWidget** ppWindow) = 0;
    virtual HRESULT InPlaceDeactivate() = 0;
    virtual HRESULT GetWindow(QWidget** ppWindow) = 0;

protected:
    ~IOleInPlaceObject() = default;
};

// The library's exports, as a host resolves them with dlsym.
extern "C" {
using PFN_DllCanUnloadNow = HRESULT (*)();
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using PFN_DllRegisterServer = HRESULT (*)();
using PFN_DllUnregisterServer = HRESULT (*)();
}

// Names the registration writes and reads.
inline constexpr const char* PLUGIN_DISPLAY_NAME = "Sleevery 2.0";
inline constexpr const char* HOST_PLUGIN_KEY =
    "Software\\J. River\\Music Exchange\\1.0\\Media Jukebox\\Plugins\\Interface\\";
