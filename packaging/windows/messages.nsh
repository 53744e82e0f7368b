; The installer's own words, in English and Simplified Chinese; the system's
; language picks one. UTF-8 (scripts/tools/windows-installer passes
; -INPUTCHARSET UTF8).

LangString MsgStopping ${LANG_ENGLISH} "Stopping the Tessavin Server that runs from this folder..."
LangString MsgStopping ${LANG_SIMPCHINESE} "正在停止从此文件夹运行的 Tessavin Server……"

LangString MsgNotStopped ${LANG_ENGLISH} "The Tessavin Server that runs from $INSTDIR could not be stopped, so its files cannot be replaced.$\r$\n$\r$\nEnd TessavinServer.exe in Task Manager, then run this again."
LangString MsgNotStopped ${LANG_SIMPCHINESE} "无法停止从 $INSTDIR 运行的 Tessavin Server，因此无法替换其文件。$\r$\n$\r$\n请在任务管理器中结束 TessavinServer.exe，然后重新运行。"

LangString MsgStarting ${LANG_ENGLISH} "Starting Tessavin Server..."
LangString MsgStarting ${LANG_SIMPCHINESE} "正在启动 Tessavin Server……"

LangString WelcomeTitle ${LANG_ENGLISH} "Tessavin Server"
LangString WelcomeTitle ${LANG_SIMPCHINESE} "Tessavin Server"
LangString WelcomeText ${LANG_ENGLISH} "Tessavin Server is a small background service that lets the music page in your browser play the music on this PC, keep its settings and set the volume. It runs for you only, answers this computer only, and needs no administrator rights.$\r$\n$\r$\nClick Next to continue."
LangString WelcomeText ${LANG_SIMPCHINESE} "Tessavin Server 是一个在后台运行的小服务，让浏览器中的音乐网页能够播放这台电脑上的音乐、保存设置并调节音量。它只为你运行，只响应本机，不需要管理员权限。$\r$\n$\r$\n单击“下一步”继续。"

LangString MusicTitle ${LANG_ENGLISH} "Where is your music?"
LangString MusicTitle ${LANG_SIMPCHINESE} "你的音乐在哪里？"
LangString MusicSubtitle ${LANG_ENGLISH} "Choose the folders that hold your music."
LangString MusicSubtitle ${LANG_SIMPCHINESE} "选择存放音乐的文件夹。"
LangString MusicText ${LANG_ENGLISH} "Each folder is linked into the service's music folder, where the page finds it. The music stays where it is; removing a folder here removes only its link."
LangString MusicText ${LANG_SIMPCHINESE} "每个文件夹都会被链接到服务的音乐文件夹中，网页从那里找到它。音乐本身留在原处；在这里移除文件夹只会删除它的链接。"
LangString MusicAdd ${LANG_ENGLISH} "Add folder..."
LangString MusicAdd ${LANG_SIMPCHINESE} "添加文件夹……"
LangString MusicRemove ${LANG_ENGLISH} "Remove"
LangString MusicRemove ${LANG_SIMPCHINESE} "移除"
LangString MusicNetwork ${LANG_ENGLISH} "A network folder, such as \\nas\music:"
LangString MusicNetwork ${LANG_SIMPCHINESE} "网络文件夹，例如 \\nas\music："
LangString MusicAddNetwork ${LANG_ENGLISH} "Add"
LangString MusicAddNetwork ${LANG_SIMPCHINESE} "添加"
LangString MusicNotNetwork ${LANG_ENGLISH} "A network folder starts with two backslashes: \\server\share\folder. Use Add folder... for a folder on this PC."
LangString MusicNotNetwork ${LANG_SIMPCHINESE} "网络文件夹以两个反斜杠开头：\\服务器\共享\文件夹。本机上的文件夹请用“添加文件夹……”。"

LangString MsgLinking ${LANG_ENGLISH} "Linking the music folder"
LangString MsgLinking ${LANG_SIMPCHINESE} "正在链接音乐文件夹"
LangString MsgFolderMissing ${LANG_ENGLISH} "this folder does not exist or cannot be reached now."
LangString MsgFolderMissing ${LANG_SIMPCHINESE} "此文件夹不存在，或目前无法访问。"
LangString MsgFolderLoop ${LANG_ENGLISH} "this folder holds the install folder, or is inside the music folder already; choose the folder of the music itself."
LangString MsgFolderLoop ${LANG_SIMPCHINESE} "此文件夹包含安装文件夹，或者本来就在音乐文件夹中；请选择音乐所在的文件夹本身。"
LangString MsgNeedsRights ${LANG_ENGLISH} "Windows links a network folder only with Developer Mode on (Settings, For developers) or for an administrator. Turn it on and run this installer again."
LangString MsgNeedsRights ${LANG_SIMPCHINESE} "只有打开开发者模式（设置 > 开发者选项）或以管理员身份，Windows 才能链接网络文件夹。请打开后重新运行此安装程序。"
LangString MsgLinkFailed ${LANG_ENGLISH} "no link could be made in the music folder."
LangString MsgLinkFailed ${LANG_SIMPCHINESE} "无法在音乐文件夹中创建链接。"
LangString MsgSomeNotLinked ${LANG_ENGLISH} "Tessavin Server is installed, but these folders were not linked:"
LangString MsgSomeNotLinked ${LANG_SIMPCHINESE} "Tessavin Server 已安装，但以下文件夹未能链接："

LangString ShortcutStatus ${LANG_ENGLISH} "Tessavin Server status"
LangString ShortcutStatus ${LANG_SIMPCHINESE} "Tessavin Server 状态"
LangString ShortcutMusic ${LANG_ENGLISH} "Music folder"
LangString ShortcutMusic ${LANG_SIMPCHINESE} "音乐文件夹"
LangString ShortcutUninstall ${LANG_ENGLISH} "Uninstall"
LangString ShortcutUninstall ${LANG_SIMPCHINESE} "卸载"

LangString FinishOpenStatus ${LANG_ENGLISH} "Open the status page"
LangString FinishOpenStatus ${LANG_SIMPCHINESE} "打开状态页"
LangString FinishOpenMusic ${LANG_ENGLISH} "Open the music folder"
LangString FinishOpenMusic ${LANG_SIMPCHINESE} "打开音乐文件夹"

LangString MsgRunning ${LANG_ENGLISH} "Tessavin Server is running on http://127.0.0.1:$Port and starts by itself whenever you log in.$\r$\n$\r$\nIts status page and music folder are in the Start menu under Tessavin Server."
LangString MsgRunning ${LANG_SIMPCHINESE} "Tessavin Server 已在 http://127.0.0.1:$Port 运行，以后每次登录时会自动启动。$\r$\n$\r$\n它的状态页和音乐文件夹位于“开始”菜单的 Tessavin Server 下。"

; What to check when no port could be had, or the service never answered.
LangString MsgChecks ${LANG_ENGLISH} "Check two things:$\r$\n$\r$\n1. Whether Windows has reserved these ports (Hyper-V, WSL and Docker do so). In a Command Prompt run$\r$\n      netsh interface ipv4 show excludedportrange protocol=tcp$\r$\n   and look for a range that covers 17632-17641.$\r$\n2. Whether another program uses them:$\r$\n      netstat -ano -p tcp$\r$\n   lists the ports in use.$\r$\n$\r$\nIt tries again at your next login."
LangString MsgChecks ${LANG_SIMPCHINESE} "请检查两件事：$\r$\n$\r$\n1. Windows 是否保留了这些端口（Hyper-V、WSL 和 Docker 会这样做）。在命令提示符中运行$\r$\n      netsh interface ipv4 show excludedportrange protocol=tcp$\r$\n   查看是否有范围覆盖 17632-17641。$\r$\n2. 是否有其他程序占用了这些端口：$\r$\n      netstat -ano -p tcp$\r$\n   会列出正在使用的端口。$\r$\n$\r$\n下次登录时它会再次尝试。"

LangString MsgNoFreePort ${LANG_ENGLISH} "Tessavin Server is installed but could not start: none of the ports 17632-17641 on 127.0.0.1 was free.$\r$\n$\r$\n$(MsgChecks)"
LangString MsgNoFreePort ${LANG_SIMPCHINESE} "Tessavin Server 已安装，但无法启动：127.0.0.1 上的端口 17632-17641 都不可用。$\r$\n$\r$\n$(MsgChecks)"

LangString MsgNoAnswer ${LANG_ENGLISH} "Tessavin Server is installed and was started, but it did not answer within 30 seconds.$\r$\n$\r$\n$(MsgChecks)"
LangString MsgNoAnswer ${LANG_SIMPCHINESE} "Tessavin Server 已安装并已启动，但 30 秒内没有响应。$\r$\n$\r$\n$(MsgChecks)"

LangString MsgAnotherCopy ${LANG_ENGLISH} "Tessavin Server is installed. Another copy of it is already running for you, started from another folder, and the page uses that one for now.$\r$\n$\r$\nTo use the installed copy, end TessavinServer.exe in Task Manager and log in again."
LangString MsgAnotherCopy ${LANG_SIMPCHINESE} "Tessavin Server 已安装。另一个从其他文件夹启动的 Tessavin Server 已在运行，网页目前使用的是那一个。$\r$\n$\r$\n如需使用已安装的这一个，请在任务管理器中结束 TessavinServer.exe，然后重新登录。"

LangString MsgNotStarted ${LANG_ENGLISH} "Tessavin Server is installed, but $INSTDIR\TessavinServer.exe could not be started. Security software may have blocked it."
LangString MsgNotStarted ${LANG_SIMPCHINESE} "Tessavin Server 已安装，但无法启动 $INSTDIR\TessavinServer.exe，可能被安全软件阻止了。"

LangString SectionData ${LANG_ENGLISH} "Delete my data folder"
LangString SectionData ${LANG_SIMPCHINESE} "删除我的 data 文件夹"

LangString SectionDataDescription ${LANG_ENGLISH} "Deletes the data folder: the page's saved documents and any music kept inside the music folder itself. Linked folders lose only their links; the music in them stays."
LangString SectionDataDescription ${LANG_SIMPCHINESE} "删除 data 文件夹：网页保存的文档，以及直接放在音乐文件夹里的音乐。链接的文件夹只删除链接，其中的音乐保留。"

LangString UninstallComponentsTop ${LANG_ENGLISH} "The program, its Start menu entries and the links to your music folders are removed. Tick the box to delete your documents too."
LangString UninstallComponentsTop ${LANG_SIMPCHINESE} "将删除程序、开始菜单项和指向音乐文件夹的链接。勾选下面的选项可同时删除你的文档。"

LangString MsgRemovingData ${LANG_ENGLISH} "Deleting the data folder..."
LangString MsgRemovingData ${LANG_SIMPCHINESE} "正在删除 data 文件夹……"

LangString MsgDataNotRemoved ${LANG_ENGLISH} "Some of $INSTDIR\data could not be deleted; what is left stays in place."
LangString MsgDataNotRemoved ${LANG_SIMPCHINESE} "$INSTDIR\data 中有部分内容无法删除，剩下的内容保留在原处。"
