; The Windows installer of Tessavin Server: per user, no administrator,
; starts the service at login and now, upgrades in place, uninstalls cleanly.
; Built by scripts/tools/windows-installer, which passes:
;   EXE       the TessavinServer.exe to install
;   VERSION   its version, as its ping reports it
;   VIVERSION the same as four numbers, for the installer's own version resource
;   HELPER    TessavinSetup.exe (src/setup/win32), run from the temporary folder
;   OUTFILE   the installer to write
;   ICON      the service's icon (packaging/windows/make-icon)
; and, for a signed release, SIGN: a command that signs the file it is given.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!ifndef EXE | VERSION | VIVERSION | HELPER | OUTFILE | ICON
  !error "Build with scripts/tools/windows-installer EXE VERSION HELPER OUTFILE"
!endif

!define PRODUCT "Tessavin Server"
!define PUBLISHER "Zelvo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TessavinServer"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTALLER "uninstall.exe"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
!ifdef SIGN
  ; The uninstaller is written at install time from a copy made here: it is
  ; signed now, and so is every copy it writes.
  !uninstfinalize '"${SIGN}" "%1"' = 0
!endif
; Everything the service writes lies beside its exe, and the self-update
; replaces the exe in place: the folder must be the user's own.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the installed copy is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VIVERSION}"
VIFileVersion "${VIVERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include nsDialogs.nsh
!include WordFunc.nsh
!include TextFunc.nsh
!include WinMessages.nsh

Var Upgrading   ; "1" when an installed copy is found
Var FinishText  ; what the finish page says about the start
Var Port
; The music folders to link, each between bars: "|D:\Music|\\nas\music|"
; (a bar is never part of a path). Set by the music page or /MUSIC=.
Var MusicFolders
; The links to remove on an upgrade, by name, the same way.
Var UnlinkNames
; The links found on an upgrade: "|name>target|...".
Var ExistingLinks
Var MusicChosen ; "1" once the page or /MUSIC= said which folders
Var MusicList
Var NetworkPath

!define MUI_ABORTWARNING
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEPAGE_TITLE "$(WelcomeTitle)"
!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipDirectoryOnUpgrade
!insertmacro MUI_PAGE_DIRECTORY
Page custom MusicPage MusicPageLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(FinishOpenStatus)"
!define MUI_FINISHPAGE_RUN_FUNCTION OpenStatusPage
!define MUI_FINISHPAGE_SHOWREADME
!define MUI_FINISHPAGE_SHOWREADME_TEXT "$(FinishOpenMusic)"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION OpenMusicFolder
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_SMALLDESC
!define MUI_COMPONENTSPAGE_TEXT_TOP "$(UninstallComponentsTop)"
!define MUI_COMPONENTSPAGE_TEXT_DESCRIPTION_INFO "$(SectionDataDescription)"
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one used where the system's is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"
!include "messages.nsh"

Function .onInit
  StrCpy $Upgrading ""
  StrCpy $MusicFolders "|"
  StrCpy $UnlinkNames "|"
  StrCpy $ExistingLinks "|"
  StrCpy $MusicChosen ""
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\TessavinServer.exe"
    StrCpy $Upgrading "1"
  ${EndIf}
  ; /MUSIC=D:\Music|\\nas\music names the folders to link; /MUSIC= alone
  ; none. Without it a new install links the user's Music folder, and an
  ; upgrade keeps the links there are.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/MUSIC=" $R1
  ${IfNot} ${Errors}
    StrCpy $MusicFolders "|$R1|"
    StrCpy $MusicChosen "1"
  ${ElseIf} $Upgrading != "1"
  ${AndIf} ${FileExists} "$MUSIC\*.*"
    StrCpy $MusicFolders "|$MUSIC|"
  ${EndIf}
FunctionEnd

; --- "Where is your music?"

; Adds $0 to the list unless it is there already.
Function AddToMusicList
  SendMessage $MusicList ${LB_FINDSTRINGEXACT} -1 "STR:$0" $1
  ${If} $1 == ${LB_ERR}
    SendMessage $MusicList ${LB_ADDSTRING} 0 "STR:$0"
  ${EndIf}
FunctionEnd

; Fills the list from a bar-separated text in $2.
Function FillMusicList
  StrCpy $3 1
  ${Do}
    StrCpy $4 $2 1 $3
    ${If} $4 == ""
      ${Break}
    ${EndIf}
    StrCpy $5 $3
    ${Do}
      StrCpy $4 $2 1 $5
      ${If} $4 == "|"
      ${OrIf} $4 == ""
        ${Break}
      ${EndIf}
      IntOp $5 $5 + 1
    ${Loop}
    IntOp $6 $5 - $3
    StrCpy $0 $2 $6 $3
    ${If} $0 != ""
      Call AddToMusicList
    ${EndIf}
    IntOp $3 $5 + 1
  ${Loop}
FunctionEnd

; The links an installed copy has: the helper writes "name<TAB>target" lines.
Function ReadExistingLinks
  StrCpy $ExistingLinks "|"
  InitPluginsDir
  File "/oname=$PLUGINSDIR\TessavinSetup.exe" "${HELPER}"
  SetDetailsPrint none
  ExecWait '"$PLUGINSDIR\TessavinSetup.exe" list-links "$INSTDIR" "$PLUGINSDIR\links.txt"' $0
  SetDetailsPrint lastused
  ClearErrors
  FileOpen $1 "$PLUGINSDIR\links.txt" r
  ${IfNot} ${Errors}
    FileReadUTF16LE $1 $2 2  ; the byte order mark
    ${Do}
      ClearErrors
      FileReadUTF16LE $1 $2
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      ${TrimNewLines} $2 $2
      ; name, tab, target
      StrCpy $3 0
      ${Do}
        StrCpy $4 $2 1 $3
        ${If} $4 == "$\t"
        ${OrIf} $4 == ""
          ${Break}
        ${EndIf}
        IntOp $3 $3 + 1
      ${Loop}
      StrCpy $5 $2 $3
      IntOp $3 $3 + 1
      StrCpy $6 $2 "" $3
      ${If} $6 != ""
        StrCpy $ExistingLinks "$ExistingLinks$5>$6|"
      ${EndIf}
    ${Loop}
    FileClose $1
  ${EndIf}
FunctionEnd

Function MusicPage
  !insertmacro MUI_HEADER_TEXT "$(MusicTitle)" "$(MusicSubtitle)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "$(MusicText)"
  Pop $0
  ${NSD_CreateListBox} 0 26u 75% 80u ""
  Pop $MusicList
  ${NSD_CreateButton} 77% 26u 23% 14u "$(MusicAdd)"
  Pop $0
  ${NSD_OnClick} $0 OnAddMusicFolder
  ${NSD_CreateButton} 77% 44u 23% 14u "$(MusicRemove)"
  Pop $0
  ${NSD_OnClick} $0 OnRemoveMusicFolder
  ${NSD_CreateLabel} 0 110u 100% 10u "$(MusicNetwork)"
  Pop $0
  ${NSD_CreateText} 0 122u 75% 12u ""
  Pop $NetworkPath
  ${NSD_CreateButton} 77% 121u 23% 14u "$(MusicAddNetwork)"
  Pop $0
  ${NSD_OnClick} $0 OnAddNetworkFolder

  ${If} $Upgrading == "1"
    Call ReadExistingLinks
    ; The targets of the links there are, as the list shows them.
    StrCpy $2 "|"
    StrCpy $7 $ExistingLinks
    ${Do}
      ${WordFind} $7 "|" "+1" $8
      ${If} $8 == $7
        ${Break}
      ${EndIf}
      ${WordFind} $8 ">" "+2" $9
      StrCpy $2 "$2$9|"
      ${WordFind} $7 "|$8|" "+1}" $7
      StrCpy $7 "|$7"
    ${Loop}
    Call FillMusicList
  ${EndIf}
  StrCpy $2 $MusicFolders
  Call FillMusicList
  nsDialogs::Show
FunctionEnd

Function OnAddMusicFolder
  Pop $0
  nsDialogs::SelectFolderDialog "$(MusicAdd)" "$MUSIC"
  Pop $0
  ${If} $0 != "error"
  ${AndIf} $0 != ""
    Call AddToMusicList
  ${EndIf}
FunctionEnd

Function OnAddNetworkFolder
  Pop $0
  ${NSD_GetText} $NetworkPath $0
  StrCpy $1 $0 2
  ${If} $1 != "\\"
    MessageBox MB_ICONEXCLAMATION "$(MusicNotNetwork)"
    Return
  ${EndIf}
  Call AddToMusicList
  ${NSD_SetText} $NetworkPath ""
FunctionEnd

Function OnRemoveMusicFolder
  Pop $0
  SendMessage $MusicList ${LB_GETCURSEL} 0 0 $1
  ${If} $1 != ${LB_ERR}
    SendMessage $MusicList ${LB_DELETESTRING} $1 0
  ${EndIf}
FunctionEnd

Function MusicPageLeave
  StrCpy $MusicFolders "|"
  SendMessage $MusicList ${LB_GETCOUNT} 0 0 $1
  StrCpy $2 0
  ${DoWhile} $2 < $1
    System::Call 'user32::SendMessageW(p $MusicList, i ${LB_GETTEXT}, i r2, w .r3)'
    StrCpy $MusicFolders "$MusicFolders$3|"
    IntOp $2 $2 + 1
  ${Loop}
  ; A link whose folder left the list goes.
  StrCpy $UnlinkNames "|"
  StrCpy $7 $ExistingLinks
  ${Do}
    ${WordFind} $7 "|" "+1" $8
    ${If} $8 == $7
      ${Break}
    ${EndIf}
    ${WordFind} $8 ">" "+1" $4
    ${WordFind} $8 ">" "+2" $5
    SendMessage $MusicList ${LB_FINDSTRINGEXACT} -1 "STR:$5" $6
    ${If} $6 == ${LB_ERR}
      StrCpy $UnlinkNames "$UnlinkNames$4|"
    ${EndIf}
    ${WordFind} $7 "|$8|" "+1}" $7
    StrCpy $7 "|$7"
  ${Loop}
  StrCpy $MusicChosen "1"
FunctionEnd

Function OpenStatusPage
  Exec '"$INSTDIR\TessavinServer.exe" --status'
FunctionEnd

Function OpenMusicFolder
  ExecShell "open" "$INSTDIR\data\music"
FunctionEnd

Function SkipDirectoryOnUpgrade
  ${If} $Upgrading == "1"
    Abort
  ${EndIf}
FunctionEnd

; Runs the helper with one command on the install folder; its exit code in
; $0. Its command line stays out of the progress page's list.
!macro Helper COMMAND
  SetDetailsPrint none
  ExecWait '"$PLUGINSDIR\TessavinSetup.exe" ${COMMAND} "$INSTDIR"' $0
  SetDetailsPrint lastused
!macroend
!macro HelperWith COMMAND ARGUMENT
  SetDetailsPrint none
  ExecWait '"$PLUGINSDIR\TessavinSetup.exe" ${COMMAND} "$INSTDIR" "${ARGUMENT}"' $0
  SetDetailsPrint lastused
!macroend

Section "-Install"
  SetOutPath "$INSTDIR"
  InitPluginsDir
  File "/oname=$PLUGINSDIR\TessavinSetup.exe" "${HELPER}"

  ; A swap the self-update left half done must not later move its download
  ; over the build installed now.
  Delete "$INSTDIR\TessavinServer-update.bat"
  Delete "$INSTDIR\TessavinServer-new.exe"
  ; Only the copy that runs from this folder; one run from elsewhere stays.
  DetailPrint "$(MsgStopping)"
  !insertmacro Helper stop
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "$(MsgNotStopped)" /SD IDOK
    Abort "$(MsgNotStopped)"
  ${EndIf}

  ; A process's exe can stay locked a moment after the process has ended
  ; (a virus scanner looking at it, say): wait up to ten seconds for it.
  ${If} ${FileExists} "$INSTDIR\TessavinServer.exe"
    StrCpy $2 0
    ${Do}
      ClearErrors
      FileOpen $1 "$INSTDIR\TessavinServer.exe" a
      ${IfNot} ${Errors}
        FileClose $1
        ${Break}
      ${EndIf}
      IntOp $2 $2 + 1
      ${If} $2 >= 20
        ${Break}
      ${EndIf}
      Sleep 500
    ${Loop}
  ${EndIf}
  File "/oname=TessavinServer.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; Quoted: the path holds a space, and may hold more in the user's name.
  WriteRegStr HKCU "${RUN_KEY}" "TessavinServer" '"$INSTDIR\TessavinServer.exe"'

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\TessavinServer.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; The program's own files, in KiB; the documents and music are the user's.
  ${GetSize} "$INSTDIR" "/M=*.exe /S=0K /G=0" $1 $2 $3
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $1

  CreateDirectory "$INSTDIR\data"
  CreateDirectory "$INSTDIR\data\music"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\$(ShortcutStatus).lnk" "$INSTDIR\TessavinServer.exe" "--status" "$INSTDIR\TessavinServer.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\$(ShortcutMusic).lnk" "$INSTDIR\data\music"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\$(ShortcutUninstall).lnk" "$INSTDIR\${UNINSTALLER}"
SectionEnd

; Links the chosen folders into the music folder and takes out the ones
; the user removed from the list. A folder that cannot be linked is said
; and passed by: the install itself goes on.
Section "-Music"
  StrCpy $9 ""  ; what went wrong, one line per folder
  StrCpy $7 $UnlinkNames
  ${Do}
    ${WordFind} $7 "|" "+1" $8
    ${If} $8 == $7
      ${Break}
    ${EndIf}
    !insertmacro HelperWith unlink "$8"
    ${WordFind} $7 "|$8|" "+1}" $7
    StrCpy $7 "|$7"
  ${Loop}
  StrCpy $7 $MusicFolders
  ${Do}
    ${WordFind} $7 "|" "+1" $8
    ${If} $8 == $7
      ${Break}
    ${EndIf}
    ${WordFind} $7 "|$8|" "+1}" $7
    StrCpy $7 "|$7"
    ; A trailing backslash before the closing quote would escape it.
    StrCpy $6 $8 1 -1
    StrCpy $5 $8
    ${If} $6 == "\"
      StrCpy $5 "$8."
    ${EndIf}
    DetailPrint "$(MsgLinking) $8"
    !insertmacro HelperWith link "$5"
    ${Select} $0
      ${Case} 0
      ${Case} 8
        StrCpy $9 "$9$8: $(MsgFolderMissing)$\r$\n"
      ${Case} 9
        StrCpy $9 "$9$8: $(MsgFolderLoop)$\r$\n"
      ${Case} 10
        StrCpy $9 "$9$8: $(MsgNeedsRights)$\r$\n"
      ${CaseElse}
        StrCpy $9 "$9$8: $(MsgLinkFailed)$\r$\n"
    ${EndSelect}
  ${Loop}
  ${If} $9 != ""
    DetailPrint "$(MsgSomeNotLinked)"
    MessageBox MB_ICONEXCLAMATION "$(MsgSomeNotLinked)$\r$\n$\r$\n$9" /SD IDOK
  ${EndIf}
SectionEnd

Section "-Start"
  DetailPrint "$(MsgStarting)"
  !insertmacro Helper start
  ${Select} $0
    ${Case} 0
      ClearErrors
      FileOpen $1 "$INSTDIR\service_port.txt" r
      FileRead $1 $Port 5
      FileClose $1
      StrCpy $FinishText "$(MsgRunning)"
      DetailPrint "$FinishText"
    ${Case} 2
      StrCpy $FinishText "$(MsgNoFreePort)"
    ${Case} 3
      StrCpy $FinishText "$(MsgAnotherCopy)"
    ${Case} 5
      StrCpy $FinishText "$(MsgNotStarted)"
    ${CaseElse}
      StrCpy $FinishText "$(MsgNoAnswer)"
  ${EndSelect}
  ${If} $0 != 0
    DetailPrint "$FinishText"
    MessageBox MB_ICONEXCLAMATION "$FinishText" /SD IDOK
  ${EndIf}
SectionEnd

; --- The uninstaller

Section "-un.Program"
  InitPluginsDir
  File "/oname=$PLUGINSDIR\TessavinSetup.exe" "${HELPER}"
  Delete "$INSTDIR\TessavinServer-update.bat"
  Delete "$INSTDIR\TessavinServer-new.exe"
  DetailPrint "$(MsgStopping)"
  !insertmacro Helper stop
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "$(MsgNotStopped)" /SD IDOK
    Abort "$(MsgNotStopped)"
  ${EndIf}
  Delete "$INSTDIR\TessavinServer.exe"
  Delete "$INSTDIR\TessavinServer-update.txt"
  Delete "$INSTDIR\service_port.txt"
  ; The library's index is a cache of what the music files say: the
  ; database with its log and shared memory, one moved aside as damaged, and
  ; an earlier version's index file.
  Delete "$INSTDIR\TessavinServer-library.db"
  Delete "$INSTDIR\TessavinServer-library.db-wal"
  Delete "$INSTDIR\TessavinServer-library.db-shm"
  Delete "$INSTDIR\TessavinServer-library.db.damaged"
  Delete "$INSTDIR\TessavinServer-library.dat"
  ; So are the covers' thumbnails.
  RMDir /r "$INSTDIR\TessavinServer-thumbnails"
  Delete "$INSTDIR\${UNINSTALLER}"
  Delete "$SMPROGRAMS\${PRODUCT}\$(ShortcutStatus).lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\$(ShortcutMusic).lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\$(ShortcutUninstall).lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  ; The Run entry only while it still starts this copy: one the user has
  ; since pointed at a copy elsewhere stays.
  ReadRegStr $1 HKCU "${RUN_KEY}" "TessavinServer"
  ${If} $1 == '"$INSTDIR\TessavinServer.exe"'
    DeleteRegValue HKCU "${RUN_KEY}" "TessavinServer"
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Off unless ticked, or /REMOVEDATA on the command line.
Section /o "un.$(SectionData)" SectionData
  DetailPrint "$(MsgRemovingData)"
  !insertmacro Helper remove-data
  ${If} $0 != 0
    DetailPrint "$(MsgDataNotRemoved)"
    MessageBox MB_ICONEXCLAMATION "$(MsgDataNotRemoved)" /SD IDOK
  ${EndIf}
SectionEnd

Section "-un.Folder"
  ; The links in the music folder go, never what they point at; then each
  ; folder, only when empty: documents and music the user put there stay.
  !insertmacro Helper unlink-all
  RMDir "$INSTDIR\data\music"
  RMDir "$INSTDIR\data"
  RMDir "$INSTDIR"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionData} "$(SectionDataDescription)"
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Function un.onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVEDATA" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SectionData} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
