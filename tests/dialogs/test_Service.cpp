// The interfaced object base, the service's place in the program, and the system rounding the
// dialogs' layout relies on. No dialog is shown here.
#include <gtest/gtest.h>

#include "RecordingDlg.h"
#include "dialogs/DlgKinds.h"
#include "dialogs/lzkrDlg.h"

using namespace salvorin::dialogs;
using salvorin::testing::RecordingDlg;

namespace {

// An id that none of the classes tested here answers to, for the queries that have to fail.
constexpr TGUID kUndeclared{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// Counts the references its objects forward to it.
class CountingOwner : public IInterface {
 public:
  int count = 0;
  // It offers no interface, and clears the pointer so that the caller is not left with an old one.
  HResult QueryInterface(const TGUID&, void*& Obj) override {
    Obj = nullptr;
    return kHResultNoInterface;
  }
  // Only counts and never frees itself, so it can live on the stack.
  std::int32_t _AddRef() override { return ++count; }
  std::int32_t _Release() override { return --count; }
};

TEST(InterfaceObject, AnswersTheInterfacesItsClassDeclares) {
  TInterfaceObjectZKR base;
  TZKRDlg dlg;
  EXPECT_TRUE(base.IIsInterface(IInterfaceObjectZKR::IID));
  EXPECT_TRUE(dlg.IIsInterface(IInterfaceObjectZKR::IID));
  EXPECT_TRUE(dlg.IIsInterface(IZKRDlg::IID));
  EXPECT_FALSE(base.IIsInterface(IZKRDlg::IID));
  EXPECT_FALSE(dlg.IIsInterface(kUndeclared));
  // The question is about the object passed in, not the one asked: base answers yes for dlg, and
  // dlg answers no for base.
  EXPECT_TRUE(base.IIsInterfaceOtherObj(dlg, IZKRDlg::IID));
  EXPECT_FALSE(dlg.IIsInterfaceOtherObj(base, IZKRDlg::IID));
}

TEST(InterfaceObject, HandsOutWorkingInterfacesAndLeadsBackToTheObject) {
  TZKRDlg dlg;
  void* obj = nullptr;
  ASSERT_EQ(dlg.QueryInterface(IZKRDlg::IID, obj), kHResultOk);
  // A void pointer has to be cast to exactly the interface that was asked for, since a cast from
  // void* does not adjust the address between base classes.
  static_cast<IZKRDlg*>(obj)->SetFontCharset(204);
  EXPECT_EQ(dlg.GetFontCharset(), 204);

  ASSERT_TRUE(dlg.IGetInterface(IInterfaceObjectZKR::IID, obj));
  auto* intf = static_cast<IInterfaceObjectZKR*>(obj);
  EXPECT_EQ(intf->ISelt(), static_cast<TInterfaceObjectZKR*>(&dlg));

  // The pointer is set to something before each failing query, so finding it null proves that the
  // query cleared it.
  obj = &dlg;
  EXPECT_FALSE(dlg.IGetInterface(kUndeclared, obj));
  EXPECT_EQ(obj, nullptr);
  obj = &dlg;
  EXPECT_EQ(dlg.QueryInterface(kUndeclared, obj), kHResultNoInterface);
  EXPECT_EQ(obj, nullptr);
}

TEST(InterfaceObject, ReferencesNeitherCountNorFree) {
  auto dlg = std::make_unique<TZKRDlg>();
  EXPECT_EQ(dlg->_RefCount(), -1);
  void* obj = nullptr;
  ASSERT_TRUE(dlg->IGetInterface(IInterfaceObjectZKR::IID, obj));
  auto* intf = static_cast<IInterfaceObjectZKR*>(obj);
  EXPECT_EQ(intf->_AddRef(), -1);
  EXPECT_EQ(intf->_Release(), -1);
  // More releases than references do no harm, because the count stays at -1 and nothing is freed
  // by it.
  EXPECT_EQ(intf->_Release(), -1);
  dlg->IClear(intf);
  EXPECT_EQ(intf, nullptr);
  // A second call on the pointer that is now null has to be accepted.
  dlg->IClear(intf);
  EXPECT_EQ(intf, nullptr);
  // Still alive: the sanitizer build would report a use after free here.
  EXPECT_EQ(dlg->_RefCount(), -1);
  EXPECT_EQ(dlg->GetFontCharset(), 1);
}

TEST(InterfaceObject, ForwardsReferencesToItsOwnerInterface) {
  // Declared before the object, so it is destroyed after it.
  CountingOwner owner;
  TInterfaceObjectZKR object(&owner);
  void* obj = nullptr;
  ASSERT_TRUE(object.IGetInterface(IInterfaceObjectZKR::IID, obj));
  // Getting an interface adds one reference, which goes to the owner, and IClear gives it back.
  // The object's own count stays at -1.
  EXPECT_EQ(owner.count, 1);
  auto* intf = static_cast<IInterfaceObjectZKR*>(obj);
  object.IClear(intf);
  EXPECT_EQ(owner.count, 0);
  EXPECT_EQ(object._RefCount(), -1);
}

TEST(GlobalDlg, IsTheUnitsServiceUntilAScopeReplacesIt) {
  lzkrDlg_Initialization();
  auto* own = dynamic_cast<TZKRDlg*>(&GlobalDlg());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetFontCharset(), 1);
  {
    RecordingDlg recording;
    recording.answer = mrCancel;
    // The scope is declared after the recorder, so it ends first and puts the previous service
    // back while the recorder still exists.
    ScopedGlobalDlg scope(recording);
    GlobalDlg().MessageShowText_Error("Cancel rescue", "");
    EXPECT_EQ(GlobalDlg().MessageShowDlg_OkCancel("Go on?", "Rescue"), mrCancel);
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(recording.messages.size(), 2u);
    EXPECT_EQ(recording.messages[0].operation, "MessageShowText_Error");
    EXPECT_EQ(recording.messages[0].sMsg, "Cancel rescue");
    EXPECT_EQ(recording.messages[1].sTitle, "Rescue");
  }
  EXPECT_EQ(&GlobalDlg(), static_cast<IZKRDlg*>(own));
  lzkrDlg_Finalization();
}

TEST(MulDiv, RoundsHalfAwayFromZeroAsTheSystemCall) {
  struct Case {
    std::int32_t a, b, c, expected;
  };
  // Halves go away from zero: 50 * 7 / 4 is 87.5 and gives 88, and -3 / 2 gives -2. A divisor of 0
  // or a result beyond 32 bits gives -1. In the last case the product alone overflows 32 bits but
  // the result fits, so the product needs a wider type.
  const Case cases[] = {
      {8, 6, 4, 12},    {50, 7, 4, 88},   {10, 13, 8, 16}, {16, 13, 8, 26},
      {1, 1, 2, 1},     {3, 1, 2, 2},     {-3, 1, 2, -2},  {3, -1, 2, -2},
      {-3, -1, 2, 2},   {5, 1, 3, 2},     {4, 1, 3, 1},    {7, 1, 0, -1},
      {0x40000000, 4, 2, -1}, {0x40000000, 2, 2, 0x40000000}};
  for (const Case& c : cases) {
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
  }
}

}  // namespace
