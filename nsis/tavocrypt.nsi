; SPDX-License-Identifier: MIT
; The Windows installer of tavocrypt (64-bit): the window, the command line and
; the DLL in Program Files, a Start-menu entry, the install folder on PATH, and an
; uninstaller that leaves each user's key folder (%APPDATA%\tavocrypt) in place:
; its key is what decrypts the stored texts. tools/windows makes it:
;   makensis -DVERSION=1.0.0 -DSTAGE=ZIP-FOLDER -DOUTFILE=setup.exe tavocrypt.nsi
; where ZIP-FOLDER holds what the zip does (x64/, doc/, LICENSE.txt, README.txt).
; Switches: /S (silent), /PATH=user (the default), /PATH=all or /PATH=no says whose
; PATH gets the install folder.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!ifndef VERSION | STAGE | OUTFILE
  !error "give VERSION, STAGE and OUTFILE with -D"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tavocrypt"
!define USER_ENV "Environment"
!define SYSTEM_ENV "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

Name "tavocrypt ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\tavocrypt"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "tavocrypt"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "tavocrypt setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "MIT License"

; The window's own icon, the one its resource is made from.
!define MUI_ICON "${__FILEDIR__}\..\winapp\tavocrypt.ico"
!define MUI_UNICON "${__FILEDIR__}\..\winapp\tavocrypt.ico"
!define MUI_ABORTWARNING
; The uninstaller speaks the language the install was made in.
!define MUI_LANGDLL_REGISTRY_ROOT HKLM
!define MUI_LANGDLL_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "Installer Language"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_RESERVEFILE_LANGDLL

LangString SEC_PROGRAM ${LANG_ENGLISH} "tavocrypt"
LangString SEC_PROGRAM ${LANG_SIMPCHINESE} "tavocrypt"
LangString SEC_PATH ${LANG_ENGLISH} "Add to PATH (tavocrypt-cli in a new command window)"
LangString SEC_PATH ${LANG_SIMPCHINESE} "添加到 PATH（在新的命令行窗口中使用 tavocrypt-cli）"
LangString DESC_PROGRAM ${LANG_ENGLISH} "The window, the command line, the DLL and the manual pages."
LangString DESC_PROGRAM ${LANG_SIMPCHINESE} "窗口程序、命令行、DLL 和手册页。"
LangString DESC_PATH ${LANG_ENGLISH} "Put the install folder on the PATH, so that tavocrypt-cli runs from any command window."
LangString DESC_PATH ${LANG_SIMPCHINESE} "将安装文件夹加入 PATH，以便在任何命令行窗口中运行 tavocrypt-cli。"
LangString PATH_TOO_LONG ${LANG_ENGLISH} "PATH is too long to be changed safely; add $INSTDIR to it by hand."
LangString PATH_TOO_LONG ${LANG_SIMPCHINESE} "PATH 太长，无法安全修改；请手动将 $INSTDIR 加入其中。"

Var PathScope ; user, all or no

; $R0: a PATH; $R1: a folder. Leaves in $R2 the PATH without the entries naming that
; folder (case ignored, with or without a final backslash); all others stay as they are.
!macro PATH_WITHOUT un
Function ${un}PathWithout
  Push $R3
  Push $R4
  Push $R5
  StrCpy $R2 ""
  StrCpy $R3 $R0
  ${Do}
    ; $R4: the entry up to the next ';', $R3: what follows it.
    StrCpy $R5 0
    ${Do}
      StrCpy $R4 $R3 1 $R5
      ${IfThen} $R4 == ";" ${|} ${ExitDo} ${|}
      ${IfThen} $R4 == "" ${|} ${ExitDo} ${|}
      IntOp $R5 $R5 + 1
    ${Loop}
    StrCpy $R4 $R3 $R5
    ${If} $R4 != $R1
    ${AndIf} $R4 != "$R1\"
      ${If} $R2 == ""
        StrCpy $R2 $R4
      ${Else}
        StrCpy $R2 "$R2;$R4"
      ${EndIf}
    ${EndIf}
    IntOp $R5 $R5 + 1
    StrLen $R4 $R3
    ${IfThen} $R5 > $R4 ${|} ${ExitDo} ${|}
    StrCpy $R3 $R3 "" $R5
  ${Loop}
  Pop $R5
  Pop $R4
  Pop $R3
FunctionEnd
!macroend
!insertmacro PATH_WITHOUT ""
!insertmacro PATH_WITHOUT "un."

; $R6: user or all. Reads that PATH into $R0; clears the error flag only when it
; is whole (NSIS strings hold NSIS_MAX_STRLEN characters).
!macro READ_PATH
  ${If} $R6 == all
    ReadRegStr $R0 HKLM "${SYSTEM_ENV}" "Path"
  ${Else}
    ReadRegStr $R0 HKCU "${USER_ENV}" "Path"
  ${EndIf}
  ClearErrors
  StrLen $R2 $R0
  IntOp $R2 $R2 + 1
  ${If} $R2 >= ${NSIS_MAX_STRLEN}
    SetErrors
  ${EndIf}
!macroend

!macro WRITE_PATH
  ${If} $R6 == all
    WriteRegExpandStr HKLM "${SYSTEM_ENV}" "Path" $R2
  ${ElseIf} $R2 == ""
    DeleteRegValue HKCU "${USER_ENV}" "Path"
  ${Else}
    WriteRegExpandStr HKCU "${USER_ENV}" "Path" $R2
  ${EndIf}
  ; Running Explorer and new command windows take the changed PATH.
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
!macroend


Section "$(SEC_PROGRAM)" SecProgram
  SectionIn RO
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
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Installer Language" $LANGUAGE
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "$(SEC_PATH)" SecPath
  StrCpy $R6 $PathScope
  !insertmacro READ_PATH
  ${If} ${Errors}
    MessageBox MB_ICONEXCLAMATION|MB_OK "$(PATH_TOO_LONG)" /SD IDOK
    Return
  ${EndIf}
  StrCpy $R1 $INSTDIR
  Call PathWithout
  ${If} $R2 == $R0 ; not there yet
    ${If} $R0 == ""
      StrCpy $R2 $INSTDIR
    ${Else}
      StrCpy $R2 "$R0;$INSTDIR"
    ${EndIf}
    !insertmacro WRITE_PATH
  ${EndIf}
  ; The uninstaller takes it away from the same PATH.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "PathScope" $PathScope
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "$(DESC_PROGRAM)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "$(DESC_PATH)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PATH=" $PathScope
  ${If} ${Errors}
    StrCpy $PathScope user
  ${EndIf}
  ${If} $PathScope == no
    SectionSetFlags ${SecPath} 0
  ${ElseIf} $PathScope != all
    StrCpy $PathScope user
  ${EndIf}
  ; Offers the languages, the system's first.
  !insertmacro MUI_LANGDLL_DISPLAY
FunctionEnd

Function un.onInit
  !insertmacro MUI_UNGETLANGUAGE
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  ReadRegStr $R6 HKLM "${UNINSTALL_KEY}" "PathScope"
  ${If} $R6 != ""
    !insertmacro READ_PATH
    ${IfNot} ${Errors}
      StrCpy $R1 $INSTDIR
      Call un.PathWithout
      ${If} $R2 != $R0
        !insertmacro WRITE_PATH
      ${EndIf}
    ${EndIf}
  ${EndIf}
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
