# Gives the demo's registry stand-in (REGISTRY, the file scripts/demo.sh
# names) a .NET Framework 4.8 install, which the mPOS driver looks for at
# Init, unless the file holds that key already. Other keys stay as they are.
set(key "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full")
set(text "")
if(EXISTS "${REGISTRY}")
  file(READ "${REGISTRY}" text)
endif()
string(TOLOWER "${text}" lower)
string(TOLOWER "[${key}]" wanted)
string(FIND "${lower}" "${wanted}" found)
if(found EQUAL -1)
  file(APPEND "${REGISTRY}" "[${key}]\nVersion=4.8.04084\nInstall=1\n")
endif()
