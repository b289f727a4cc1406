; SPDX-License-Identifier: MIT
; The Windows installer of tavocrypt (64-bit): the window, the command line and
; the DLL in Program Files, a Start-menu entry, and an uninstaller that leaves each
; user's key folder (%APPDATA%\tavocrypt) in place: its key is what decrypts the
; stored texts. tools/windows makes it:
;   makensis -DVERSION=1.0.0 -DSTAGE=ZIP-FOLDER -DOUTFILE=setup.exe tavocrypt.nsi
; where ZIP-FOLDER holds what the zip does (x64/, doc/, LICENSE.txt, README.txt).
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!ifndef VERSION | STAGE | OUTFILE
  !error "give VERSION, STAGE and OUTFILE with -D"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tavocrypt"

Name "tavocrypt ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\tavocrypt"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "tavocrypt"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "tavocrypt setup"
VIAddVersionKey "LegalCopyright" "MIT License"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "tavocrypt"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${STAGE}/x64/tavocrypt.exe"
  File "${STAGE}/x64/tavocrypt-cli.exe"
  File "${STAGE}/x64/tavocrypt.dll"
  File "${STAGE}/LICENSE.txt"
  File "${STAGE}/README.txt"
  SetOutPath "$INSTDIR\doc"
  File "${STAGE}/doc/*.txt"
  ; The message catalogues, where the programs and the DLL look for them.
  SetOutPath "$INSTDIR\locale\zh_CN\LC_MESSAGES"
  File "${STAGE}/x64/locale/zh_CN/LC_MESSAGES/tavocrypt.mo"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\tavocrypt"
  CreateShortcut "$SMPROGRAMS\tavocrypt\tavocrypt.lnk" "$INSTDIR\tavocrypt.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "tavocrypt"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "tavocrypt"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavocrypt.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  ; Only what the installer put there; never the users' key folders.
  Delete "$INSTDIR\tavocrypt.exe"
  Delete "$INSTDIR\tavocrypt-cli.exe"
  Delete "$INSTDIR\tavocrypt.dll"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\doc\*.txt"
  RMDir "$INSTDIR\doc"
  Delete "$INSTDIR\locale\zh_CN\LC_MESSAGES\tavocrypt.mo"
  RMDir "$INSTDIR\locale\zh_CN\LC_MESSAGES"
  RMDir "$INSTDIR\locale\zh_CN"
  RMDir "$INSTDIR\locale"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\tavocrypt\tavocrypt.lnk"
  RMDir "$SMPROGRAMS\tavocrypt"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
