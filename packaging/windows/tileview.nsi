; The Windows installer, for one user and without administrator rights: the zip's files in
; %LOCALAPPDATA%\Programs\tileview, a Start-menu entry, "Open with" for every file, and an
; uninstaller that Settings lists. scripts/windows builds it with Debian's makensis, giving
; VERSION, FILES (the zip's folder) and OUTFILE.
; A 64-bit installer for the 64-bit program (and for a Wine without 32-bit support).
Target amd64-unicode
!include "MUI2.nsh"

Name "tileview ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\tileview"
RequestExecutionLevel user
SetCompressor /SOLID lzma
!define MUI_ICON "${FILES}\..\tileview.ico"
!define MUI_UNICON "${FILES}\..\tileview.ico"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tileview"
!define APPLICATION_KEY "Software\Classes\Applications\tileview.exe"

!insertmacro MUI_PAGE_LICENSE "${FILES}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section
  SetOutPath "$INSTDIR"
  File "${FILES}\tileview.exe" "${FILES}\README.txt" "${FILES}\keys.txt" "${FILES}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\tileview.lnk" "$INSTDIR\tileview.exe"
  ; "Open with" offers it for any file, and opens the file with it.
  WriteRegStr HKCU "${APPLICATION_KEY}" "FriendlyAppName" "tileview"
  WriteRegStr HKCU "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\tileview.exe" "%1"'
  WriteRegStr HKCU "Software\Classes\*\OpenWithList\tileview.exe" "" ""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "tileview"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tileview.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "tileview developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\tileview.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\keys.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\tileview.lnk"
  DeleteRegKey HKCU "${APPLICATION_KEY}"
  DeleteRegKey HKCU "Software\Classes\*\OpenWithList\tileview.exe"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
