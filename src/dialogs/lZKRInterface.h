// The base of the program's service objects that are also reached through interfaces.
//
// Interfaces here are plain C++ abstract classes identified by a GUID, asked for by QueryInterface.
// Nothing is reference-counted: an object's owner creates and frees it, and taking or dropping an
// interface reference never changes its lifetime. A reference must not outlive the object.
#pragma once

#include <array>
#include <cstdint>

namespace salvorin::dialogs {

// An interface identifier, laid out as the system's 128-bit GUID.
struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::array<std::uint8_t, 8> D4{};

  friend constexpr bool operator==(const TGUID&, const TGUID&) = default;
};

// The outcome of QueryInterface, as the system's HRESULT values.
using HResult = std::int32_t;
inline constexpr HResult kHResultOk = 0;                                    // S_OK
inline constexpr HResult kHResultNoInterface = static_cast<HResult>(0x80004002u);  // E_NOINTERFACE

// The basic interface every interface derives from (virtually, so that an object has one).
// References are never deleted through it: the destructor is not public.
class IInterface {
 public:
  static constexpr TGUID IID{0x00000000, 0x0000, 0x0000,
                             {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

  // kHResultOk and the interface `iid` of the object in Obj, or kHResultNoInterface and nullptr.
  // Obj points at the interface's own type, cast it back with static_cast<I*>.
  virtual HResult QueryInterface(const TGUID& iid, void*& Obj) = 0;
  virtual std::int32_t _AddRef() = 0;
  virtual std::int32_t _Release() = 0;

 protected:
  ~IInterface() = default;
};

class TInterfaceObjectZKR;

// Asks an object of the family which interfaces it has and leads back from an interface to it.
class IInterfaceObjectZKR : public virtual IInterface {
 public:
  static constexpr TGUID IID{0xB96116D8, 0xD672, 0x46E3,
                             {0xB7, 0xEB, 0x59, 0x75, 0xDB, 0xAE, 0x31, 0x21}};

  // True when the object's class or one of its bases implements `IID`; takes no reference.
  virtual bool IIsInterface(const TGUID& IID) = 0;
  // True and that interface in Obj when the object implements `IID`, else False and nullptr.
  virtual bool IGetInterface(const TGUID& IID, void*& Obj) = 0;
  // The test of IIsInterface, applied to another object.
  virtual bool IIsInterfaceOtherObj(TInterfaceObjectZKR& ObjOther, const TGUID& IID) = 0;
  virtual TInterfaceObjectZKR* ISelt() = 0;
  // Always -1: the objects are not counted.
  virtual std::int32_t _RefCount() = 0;
  // Releases the reference held in `intf` and sets it to nullptr; nullptr stays nullptr.
  virtual void IClear(IInterfaceObjectZKR*& intf) = 0;

 protected:
  ~IInterfaceObjectZKR() = default;
};

class TInterfaceObjectZKR : public IInterfaceObjectZKR {
 public:
  // `ownerInterface`, when given, receives the _AddRef and _Release calls made on this object.
  explicit TInterfaceObjectZKR(IInterface* ownerInterface = nullptr);
  virtual ~TInterfaceObjectZKR() = default;
  TInterfaceObjectZKR(const TInterfaceObjectZKR&) = delete;
  TInterfaceObjectZKR& operator=(const TInterfaceObjectZKR&) = delete;

  HResult QueryInterface(const TGUID& iid, void*& Obj) override;
  std::int32_t _AddRef() override;
  std::int32_t _Release() override;

  bool IIsInterface(const TGUID& IID) override;
  bool IGetInterface(const TGUID& IID, void*& Obj) override;
  bool IIsInterfaceOtherObj(TInterfaceObjectZKR& ObjOther, const TGUID& IID) override;
  TInterfaceObjectZKR* ISelt() override;
  std::int32_t _RefCount() override;
  void IClear(IInterfaceObjectZKR*& intf) override;

 protected:
  // The interface `iid` of this object, or nullptr. A class that implements more interfaces
  // answers its own and leaves the rest to its base.
  virtual void* FindInterface(const TGUID& iid);

 private:
  IInterface* F_OwnerInterface;
};

}  // namespace salvorin::dialogs
