#include "NamedLock.h"

#include <windows.h>

// Named mutexes in the session namespace (plain names), shared by every process of the logon.

struct TNamedLock::TImpl
{
    HANDLE Handle = nullptr;
    ~TImpl()
    {
        if (Handle) {
            ::ReleaseMutex(Handle);
            ::CloseHandle(Handle);
        }
    }
};

void TNamedLock::TImplDeleter::operator()(TImpl* impl) const
{
    delete impl;
}

TNamedLock::TNamedLock(const QString& name) : FName(name)
{
    const std::wstring wide = name.toStdWString();
    HANDLE handle = ::CreateMutexW(nullptr, TRUE, wide.c_str());
    const DWORD error = ::GetLastError();
    if (!handle)
        return;
    if (error != ERROR_SUCCESS) {
        // ERROR_ALREADY_EXISTS: we got a handle to somebody else's mutex without owning it.
        ::CloseHandle(handle);
        FState = error == ERROR_ALREADY_EXISTS ? TState::AlreadyExists : TState::Failed;
        return;
    }
    FImpl.reset(new TImpl);
    FImpl->Handle = handle;
    FState = TState::Owned;
}

bool TNamedLock::Exists(const QString& name)
{
    const std::wstring wide = name.toStdWString();
    HANDLE handle = ::OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
    if (!handle)
        return false;
    ::CloseHandle(handle);
    return true;
}
