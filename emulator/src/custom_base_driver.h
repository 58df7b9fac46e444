// TCustomBaseDriver: the nine host methods every equipment driver shares
// (GetDescription, GetLastError, GetParameters, SetParameter, Open, Close,
// DeviceTest, GetAdditionalActions, DoAdditionalAction) with overridable
// operations behind them, and the texts of result codes for GetLastError.
#pragma once

#include <string>

#include "base_driver.h"

namespace emulator {

struct TDriverInfo {
  std::u16string Name;
  std::u16string Description;
  std::u16string EquipmentType;
  int32_t InterfaceRevision = 0;
  std::u16string DownloadURL;
};

// The maker's web site, shown on the property page and given as DownloadURL.
extern const char16_t kMakerWebSite[];

class TCustomBaseDriver : public TBaseDriver {
 public:
  TCustomBaseDriver();

  const TDriverInfo& DriverInfo() const { return FDriverInfo; }
  std::u16string GetLastResultDescription();

  // Handlers (result place, host's parameter array) -> 0.
  virtual HRESULT DoGetDescription(VARIANT* result, SAFEARRAY* params);
  virtual HRESULT DoGetLastError(VARIANT* result, SAFEARRAY* params);
  virtual HRESULT DoGetParameters(VARIANT* result, SAFEARRAY* params);
  virtual HRESULT DoSetParameter(VARIANT* result, SAFEARRAY* params);
  virtual HRESULT DoOpen(VARIANT* result, SAFEARRAY* params);
  virtual HRESULT DoClose(VARIANT* result, SAFEARRAY* params);
  virtual HRESULT DoGetAdditionalActions(VARIANT* result, SAFEARRAY* params);
  virtual HRESULT DoDoAdditionalAction(VARIANT* result, SAFEARRAY* params);
  virtual HRESULT DoDeviceTest(VARIANT* result, SAFEARRAY* params);

  // Driver operations.
  virtual std::u16string GetErrorDescription(int32_t code);
  virtual int32_t GetDescription(std::u16string* name, std::u16string* description,
                                 std::u16string* equipmentType, int32_t* interfaceRevision,
                                 bool* integrationLibrary, bool* mainDriverInstalled,
                                 std::u16string* downloadURL);
  virtual std::u16string GetParameters();
  virtual int32_t DeviceTest(std::u16string* description);
  virtual std::u16string GetAdditionalActions();
  virtual int32_t DoAdditionalAction(const std::u16string& actionName);

 protected:
  void RegisterMethods() override;

  TDriverInfo FDriverInfo;
};

}  // namespace emulator
