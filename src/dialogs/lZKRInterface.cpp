/*
 * Answers interface queries through the virtual FindInterface alone, so a class that extends it
 * changes QueryInterface, IIsInterface and IGetInterface together. Reference calls pass to the
 * owner interface, or return -1 without one.
 */
#include "dialogs/lZKRInterface.h"

namespace salvorin::dialogs {

TInterfaceObjectZKR::TInterfaceObjectZKR(IInterface* ownerInterface)
    : F_OwnerInterface(ownerInterface) {}

void* TInterfaceObjectZKR::FindInterface(const TGUID& iid) {
  // The cast comes before the conversion to void*, since base parts of one object can lie at
  // different addresses and the caller casts back to exactly this type.
  if (iid == IInterfaceObjectZKR::IID) return static_cast<IInterfaceObjectZKR*>(this);
  if (iid == IInterface::IID) return static_cast<IInterface*>(this);
  return nullptr;
}

HResult TInterfaceObjectZKR::QueryInterface(const TGUID& iid, void*& Obj) {
  return IGetInterface(iid, Obj) ? kHResultOk : kHResultNoInterface;
}

std::int32_t TInterfaceObjectZKR::_AddRef() {
  return F_OwnerInterface ? F_OwnerInterface->_AddRef() : -1;
}

std::int32_t TInterfaceObjectZKR::_Release() {
  return F_OwnerInterface ? F_OwnerInterface->_Release() : -1;
}

bool TInterfaceObjectZKR::IIsInterface(const TGUID& IID) { return FindInterface(IID) != nullptr; }

// A reference handed out is taken, as every interface reference is; for an object without an owner
// interface that changes nothing.
bool TInterfaceObjectZKR::IGetInterface(const TGUID& IID, void*& Obj) {
  Obj = FindInterface(IID);
  if (Obj == nullptr) return false;
  _AddRef();
  return true;
}

bool TInterfaceObjectZKR::IIsInterfaceOtherObj(TInterfaceObjectZKR& ObjOther, const TGUID& IID) {
  return ObjOther.IIsInterface(IID);
}

TInterfaceObjectZKR* TInterfaceObjectZKR::ISelt() { return this; }

std::int32_t TInterfaceObjectZKR::_RefCount() { return -1; }

// The release goes to the object behind `intf`, not to this one; clearing the pointer makes a
// second call harmless.
void TInterfaceObjectZKR::IClear(IInterfaceObjectZKR*& intf) {
  if (intf == nullptr) return;
  intf->_Release();
  intf = nullptr;
}

}  // namespace salvorin::dialogs
