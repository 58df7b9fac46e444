// A Qt host of its own (its own QApplication) that uses the driver and then
// unloads it, as a host does when it no longer needs a component: nothing
// the driver left in Qt's process-wide state may refer to the library once
// it is gone. A program of its own, since the other driver tests keep the
// library loaded for their whole run.
#include <QApplication>
#include <QCoreApplication>

#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <memory>

#include "native_component.h"

namespace {

QString Cut() { return QCoreApplication::translate("QObject", "cut"); }

bool LibraryLoaded() {
  void* handle = dlopen(MPOS_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

class QtHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    unsetenv("ZEMVO_REGISTRY");  // no kit needed: texts only
    static int argc = 0;
    app_ = new QApplication(argc, nullptr);
  }
  static void TearDownTestSuite() { delete app_; }

  std::unique_ptr<hostcli::NativeComponent> Load() {
    std::string error;
    auto c = hostcli::NativeComponent::Open(MPOS_LIBRARY, u"mPosQuvo", &error);
    EXPECT_NE(c, nullptr) << error;
    return c;
  }

  static QApplication* app_;
};

QApplication* QtHost::app_ = nullptr;

TEST_F(QtHost, TranslatesAfterTheLastDoneAndTheUnload) {
  auto c = Load();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->Init());
  c->SetLocale(u"rus");
  EXPECT_EQ(Cut(), QString::fromUtf8("отрезка"));
  c->Done();
  EXPECT_EQ(Cut(), QString::fromUtf8("cut")) << "the last Done takes the catalogues back";
  c.reset();
  ASSERT_FALSE(LibraryLoaded()) << "the library is really gone";
  EXPECT_EQ(Cut(), QString::fromUtf8("cut"));
  EXPECT_EQ(QCoreApplication::instance(), app_);

  // Loaded again, the same locale brings the catalogue back.
  c = Load();
  ASSERT_TRUE(c->Init());
  c->SetLocale(u"rus");
  EXPECT_EQ(Cut(), QString::fromUtf8("отрезка"));
  c.reset();
  EXPECT_EQ(Cut(), QString::fromUtf8("cut"));
}

TEST_F(QtHost, CatalogueLeftInstalledOutlivesTheLibrary) {
  // SetLocale with no Init and so no Done: the catalogue stays installed in
  // the host's application after the unload and is read from memory of its
  // own, not from the gone library's bytes.
  auto c = Load();
  ASSERT_NE(c, nullptr);
  c->SetLocale(u"ru_RU");
  c.reset();
  ASSERT_FALSE(LibraryLoaded());
  EXPECT_EQ(Cut(), QString::fromUtf8("отрезка"));
  EXPECT_EQ(QCoreApplication::translate("QObject", "Device is close!"), QString::fromUtf8("Устройство закрыто!"));
}

}  // namespace
