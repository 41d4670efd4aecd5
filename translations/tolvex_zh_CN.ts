<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name></name>
    <message id="tolvex-101">
        <source>Tolvex (&amp;A)About?</source>
        <translation>关于 Tolvex(&amp;A)...</translation>
    </message>
    <message id="tolvex-102">
        <source>Tolvex 5.0A</source>
        <translation>Tolvex 5.0A</translation>
    </message>
    <message id="tolvex-103">
        <source>Windows sockets initialization has failed.</source>
        <translation>Windows 套接字初始化失败。</translation>
    </message>
    <message id="tolvex-104">
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message id="tolvex-105">
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message id="tolvex-106">
        <source>Information</source>
        <translation>信息</translation>
    </message>
    <message id="tolvex-117">
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message id="tolvex-119">
        <source>Virtual Port</source>
        <translation>虚拟串口</translation>
    </message>
    <message id="tolvex-120">
        <source>Comment</source>
        <translation>备注</translation>
    </message>
    <message id="tolvex-121">
        <source>Virtual Port Setup</source>
        <translation>虚拟串口设置</translation>
    </message>
    <message id="tolvex-122">
        <source>Network State</source>
        <translation>网络状态</translation>
    </message>
    <message id="tolvex-123">
        <source>Edit</source>
        <translation>编辑</translation>
    </message>
    <message id="tolvex-124">
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message id="tolvex-125">
        <source>Delete All</source>
        <translation>全部删除</translation>
    </message>
    <message id="tolvex-126">
        <source>Create</source>
        <translation>创建</translation>
    </message>
    <message id="tolvex-127">
        <source>Basic</source>
        <translation>基本</translation>
    </message>
    <message id="tolvex-128">
        <source>Advanced</source>
        <translation>高级</translation>
    </message>
    <message id="tolvex-129">
        <source>Network Configuration</source>
        <translation>网络配置</translation>
    </message>
    <message id="tolvex-130">
        <source>TCP Client</source>
        <translation>TCP 客户端</translation>
    </message>
    <message id="tolvex-131">
        <source>TCP Server</source>
        <translation>TCP 服务器</translation>
    </message>
    <message id="tolvex-132">
        <source>UDP</source>
        <translation>UDP</translation>
    </message>
    <message id="tolvex-133">
        <source>Host IP address or name</source>
        <translation>主机 IP 地址或名称</translation>
    </message>
    <message id="tolvex-134">
        <source>Host Port</source>
        <translation>主机端口</translation>
    </message>
    <message id="tolvex-135">
        <source>Local Port</source>
        <translation>本地端口</translation>
    </message>
    <message id="tolvex-136">
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message id="tolvex-137">
        <source>Telnet COM Port Control(RFC2217)</source>
        <translation>Telnet COM 端口控制(RFC2217)</translation>
    </message>
    <message id="tolvex-138">
        <source>[Not Connected]</source>
        <translation>[未连接]</translation>
    </message>
    <message id="tolvex-139">
        <source>[SSL:Connected]</source>
        <translation>[SSL:已连接]</translation>
    </message>
    <message id="tolvex-140">
        <source>[Connected]</source>
        <translation>[已连接]</translation>
    </message>
    <message id="tolvex-141">
        <source>[Connecting]</source>
        <translation>[正在连接]</translation>
    </message>
    <message id="tolvex-142">
        <source>[SSL:Listening]</source>
        <translation>[SSL:正在监听]</translation>
    </message>
    <message id="tolvex-143">
        <source>[Listening]</source>
        <translation>[正在监听]</translation>
    </message>
    <message id="tolvex-144">
        <source>[SSL:Connecting]</source>
        <translation>[SSL:正在连接]</translation>
    </message>
    <message id="tolvex-145">
        <source>Please enter host IP address/name.</source>
        <translation>请输入主机 IP 地址或名称。</translation>
    </message>
    <message id="tolvex-146">
        <source>[Error] Creating tray icon has failed.</source>
        <translation>[错误] 创建托盘图标失败。</translation>
    </message>
    <message id="tolvex-147">
        <source>Creating the virtual port.</source>
        <translation>正在创建虚拟串口。</translation>
    </message>
    <message id="tolvex-148">
        <source>Are you sure to exit the program?</source>
        <translation>确定要退出程序吗？</translation>
    </message>
    <message id="tolvex-149">
        <source>Closing the program.</source>
        <translation>正在关闭程序。</translation>
    </message>
    <message id="tolvex-150">
        <source>Please select a virtual port.</source>
        <translation>请选择一个虚拟串口。</translation>
    </message>
    <message id="tolvex-151">
        <source>[Error] Insufficient memory.</source>
        <translation>[错误] 内存不足。</translation>
    </message>
    <message id="tolvex-152">
        <source>[Error] Creating virtual port(ActiveX) has failed.</source>
        <translation>[错误] 创建虚拟串口(ActiveX)失败。</translation>
    </message>
    <message id="tolvex-153">
        <source>Are you sure to delete all virtual ports?</source>
        <translation>确定要删除所有虚拟串口吗？</translation>
    </message>
    <message id="tolvex-154">
        <source>Deleting the virtual port.</source>
        <translation>正在删除虚拟串口。</translation>
    </message>
    <message id="tolvex-155">
        <source>Please select a checkbox to delete.</source>
        <translation>请勾选要删除的虚拟串口。</translation>
    </message>
    <message id="tolvex-156">
        <source>You can't delete a virtual port which is opened.&#xd;
&#xd;
Are you sure to delete all checked virtual ports?</source>
        <translation>确定要删除所选的虚拟串口吗？</translation>
    </message>
    <message id="tolvex-157">
        <source>[Error] Invalid VSP ID.</source>
        <translation>[错误] 无效的 VSP ID。</translation>
    </message>
    <message id="tolvex-158">
        <source>The local port number is duplicated.</source>
        <translation>本地端口号重复。</translation>
    </message>
    <message id="tolvex-159">
        <source>Telnet COM Port Control(RFC2217) option can't use with UDP.</source>
        <translation>Telnet COM 端口控制(RFC1127)选项不能与 UDP 一起使用。</translation>
    </message>
    <message id="tolvex-160">
        <source>Telnet COM Port Control(RFC2217) option can't use with SSL.</source>
        <translation>Telnet COM 端口控制(RFC1127)选项不能与 SSL 一起使用。</translation>
    </message>
    <message id="tolvex-161">
        <source>SSL can't use with UDP.</source>
        <translation>SSL 不能与 UDP 一起使用。</translation>
    </message>
    <message id="tolvex-162">
        <source>SSL can’t use with Telnet COM Port Control(RFC2217) option.</source>
        <translation>SSL 不能与 Telnet COM 端口控制(RFC1127)选项一起使用。</translation>
    </message>
    <message id="tolvex-163">
        <source>Waiting for the connection is being terminated.</source>
        <translation>正在等待连接终止。</translation>
    </message>
    <message id="tolvex-164">
        <source>Initialize</source>
        <translation>初始化</translation>
    </message>
    <message id="tolvex-166">
        <source>Start</source>
        <translation>启动</translation>
    </message>
    <message id="tolvex-167">
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message id="tolvex-168">
        <source>Use Physical Port</source>
        <translation>使用物理串口</translation>
    </message>
    <message id="tolvex-169">
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message id="tolvex-170">
        <source>Backup Virtual Port Setting</source>
        <translation>备份虚拟串口设置</translation>
    </message>
    <message id="tolvex-171">
        <source>Restore Virtual Port Setting</source>
        <translation>恢复虚拟串口设置</translation>
    </message>
    <message id="tolvex-172">
        <source>Data Bypass</source>
        <translation>数据旁路</translation>
    </message>
    <message id="tolvex-173">
        <source>Manage Data Bypass</source>
        <translation>管理数据旁路</translation>
    </message>
    <message id="tolvex-174">
        <source>Delete Selected Virtual Port</source>
        <translation>删除所选虚拟串口</translation>
    </message>
    <message id="tolvex-175">
        <source>Delete All Virtual Port</source>
        <translation>删除全部虚拟串口</translation>
    </message>
    <message id="tolvex-176">
        <source>Log</source>
        <translation>日志</translation>
    </message>
    <message id="tolvex-177">
        <source>Manage Log</source>
        <translation>管理日志</translation>
    </message>
    <message id="tolvex-178">
        <source>Open Script</source>
        <translation>打开脚本</translation>
    </message>
    <message id="tolvex-179">
        <source>Make Data Bypass</source>
        <translation>建立数据旁路</translation>
    </message>
    <message id="tolvex-180">
        <source>Select Virtual Port</source>
        <translation>选择虚拟串口</translation>
    </message>
    <message id="tolvex-181">
        <source>Make</source>
        <translation>建立</translation>
    </message>
    <message id="tolvex-182">
        <source>Start &gt;&gt;</source>
        <translation>启动 &gt;&gt;</translation>
    </message>
    <message id="tolvex-183">
        <source>&lt;&lt; Stop</source>
        <translation>&lt;&lt; 停止</translation>
    </message>
    <message id="tolvex-184">
        <source>There is a job in progress.</source>
        <translation>有任务正在进行，无法退出程序。</translation>
    </message>
    <message id="tolvex-185">
        <source>It is not a file for the Tolvex.</source>
        <translation>这不是 Tolvex 的文件。</translation>
    </message>
    <message id="tolvex-186">
        <source>The file is damaged.</source>
        <translation>文件已损坏。</translation>
    </message>
    <message id="tolvex-187">
        <source>Script Error.</source>
        <translation>脚本错误。</translation>
    </message>
    <message id="tolvex-188">
        <source>The virtual port number is duplicated.</source>
        <translation>虚拟串口号重复。</translation>
    </message>
    <message id="tolvex-189">
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message id="tolvex-190">
        <source>The log function may reduce a performance of Tolvex.</source>
        <translation>日志功能可能会降低 Tolvex 的性能。</translation>
    </message>
    <message id="tolvex-191">
        <source>If you want to delete existent virtual port then "Yes" button.&#xd;
&#xd;
Otherwise click "No" button.</source>
        <translation>如果要删除现有的虚拟串口，请单击“是”按钮。&#xd;
&#xd;
否则请单击“否”按钮。</translation>
    </message>
    <message id="tolvex-192">
        <source>You can't delete a virtual port which is using now.&#xd;
&#xd;
Please try again after stop using it.</source>
        <translation>不能删除正在使用的虚拟串口。&#xd;
&#xd;
请停止使用后再试。</translation>
    </message>
    <message id="tolvex-193">
        <source>Emulation of Baudrate</source>
        <translation>波特率仿真</translation>
    </message>
    <message id="tolvex-194">
        <source>Synchronization (Virtual port &amp;&amp; TCP connection status)</source>
        <translation>初始化虚拟串口和 TCP 连接状态</translation>
    </message>
    <message id="tolvex-195">
        <source>Option</source>
        <translation>选项</translation>
    </message>
    <message id="tolvex-196">
        <source>Tolvex 5.0A (2017/11/01)</source>
        <translation>Tolvex 5.0A (2017/11/01)</translation>
    </message>
    <message id="tolvex-197">
        <source>An Tolvex is already running.</source>
        <translation>Tolvex 已在运行。</translation>
    </message>
    <message id="tolvex-198">
        <source>There is a job in progress.</source>
        <translation>有任务正在进行。</translation>
    </message>
    <message id="tolvex-199">
        <source>Disable</source>
        <translation>禁用</translation>
    </message>
    <message id="tolvex-200">
        <source>Korean</source>
        <translation>Korean</translation>
    </message>
    <message id="tolvex-201">
        <source>English</source>
        <translation>English</translation>
    </message>
    <message id="tolvex-202">
        <source>Chinese</source>
        <translation>中文</translation>
    </message>
    <message id="tolvex-203">
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message id="tolvex-204">
        <source>Restart Tolvex to apply the changed language.</source>
        <translation>请重新启动 Tolvex 以应用更改后的语言。</translation>
    </message>
    <message id="tolvex-205">
        <source>Run program on system tray</source>
        <translation>在系统托盘中运行程序</translation>
    </message>
    <message id="tolvex-206">
        <source>The port is already started.</source>
        <translation>端口不在停止状态。</translation>
    </message>
    <message id="tolvex-207">
        <source>TCP/IP socket is not in closed state.</source>
        <translation>TCP 套接字不在停止状态。</translation>
    </message>
    <message id="tolvex-208">
        <source>The port is already stopped or in waiting state for closing TCP/IP socket.</source>
        <translation>端口已停止，或正在等待关闭 TCP/IP 套接字。</translation>
    </message>
    <message id="tolvex-209">
        <source>Program</source>
        <translation>程序</translation>
    </message>
    <message id="tolvex-210">
        <source>If a virtual port is in use, you can not quit the program.</source>
        <translation>If a virtual port is in use, you can not quit the program.</translation>
    </message>
    <message id="tolvex-211">
        <source>Line format at the far end (RFC 2217)</source>
        <translation>远端线路格式 (RFC 2217)</translation>
    </message>
    <message id="tolvex-212">
        <source>Data bits</source>
        <translation>数据位</translation>
    </message>
    <message id="tolvex-213">
        <source>Parity</source>
        <translation>校验</translation>
    </message>
    <message id="tolvex-214">
        <source>Converter&apos;s own</source>
        <translation>保持转换器设置</translation>
    </message>
    <message id="tolvex-215">
        <source>None</source>
        <translation>无</translation>
    </message>
    <message id="tolvex-216">
        <source>Odd</source>
        <translation>奇校验</translation>
    </message>
    <message id="tolvex-217">
        <source>Even</source>
        <translation>偶校验</translation>
    </message>
    <message id="tolvex-218">
        <source>Mark</source>
        <translation>标记</translation>
    </message>
    <message id="tolvex-219">
        <source>Space</source>
        <translation>空格</translation>
    </message>
    <message id="tolvex-220">
        <source>Listen address</source>
        <translation>监听地址</translation>
    </message>
    <message id="tolvex-221">
        <source>Every address</source>
        <translation>所有地址</translation>
    </message>
    <message id="tolvex-222">
        <source>Please enter the listen address as an IPv4 or IPv6 address, or leave it empty to listen on every address.</source>
        <translation>请输入 IPv4 或 IPv6 地址作为监听地址，或留空以监听所有地址。</translation>
    </message>
    <message id="tolvex-223">
        <source>The listen address must be an IPv4 address for an IPv4 server and an IPv6 address for an IPv6 server.</source>
        <translation>IPv4 服务器的监听地址必须是 IPv4 地址，IPv6 服务器的监听地址必须是 IPv6 地址。</translation>
    </message>
    <message id="tolvex-224">
        <source>The listen address and the host address must both be IPv4 or both be IPv6.</source>
        <translation>监听地址和主机地址必须同为 IPv4 或同为 IPv6。</translation>
    </message>
    <message id="tolvex-225">
        <source>Off</source>
        <translation>关闭</translation>
    </message>
    <message id="tolvex-226">
        <source>On</source>
        <translation>开启</translation>
    </message>
    <message id="tolvex-227">
        <source>Moves the bytes in both directions no faster than the baud rate the application sets, as a real serial line would.</source>
        <translation>像真实串行线路一样，双向传输字节的速度不超过应用程序设置的波特率。</translation>
    </message>
    <message id="tolvex-228">
        <source>Encrypts the network link with TLS; the peer must speak TLS as well. A client port that does not verify its server (Verify the server: Off, the default) has a link that is encrypted but not authenticated.</source>
        <translation>使用 TLS 加密网络连接；对端也必须使用 TLS。不验证服务器的客户端端口（验证服务器：关闭，默认）的连接已加密但未经认证。</translation>
    </message>
    <message id="tolvex-229">
        <source>Passes the application&apos;s baud rate and line settings to a converter at the far end with Telnet COM Port Control (RFC 2217).</source>
        <translation>通过 Telnet COM 端口控制 (RFC 2217) 将应用程序的波特率和线路设置传给远端转换器。</translation>
    </message>
    <message id="tolvex-230">
        <source>Brings the network link up only while an application has the port open, and takes it down when the application closes the port.</source>
        <translation>仅在应用程序打开端口时建立网络连接，应用程序关闭端口时断开连接。</translation>
    </message>
    <message id="tolvex-231">
        <source>The address a TCP server or UDP port listens on; leave it empty to listen on every address of the machine.</source>
        <translation>TCP 服务器或 UDP 端口监听的地址；留空则监听本机的所有地址。</translation>
    </message>
    <message id="tolvex-232">
        <source>Verify the server</source>
        <translation>验证服务器</translation>
    </message>
    <message id="tolvex-233">
        <source>Off (encrypted, not authenticated)</source>
        <translation>关闭（已加密，未认证）</translation>
    </message>
    <message id="tolvex-234">
        <source>System trust store</source>
        <translation>系统信任存储</translation>
    </message>
    <message id="tolvex-235">
        <source>CA file</source>
        <translation>CA 文件</translation>
    </message>
    <message id="tolvex-236">
        <source>Name to check</source>
        <translation>要检查的名称</translation>
    </message>
    <message id="tolvex-237">
        <source>What a TLS client checks its server&apos;s certificate against. Off checks nothing: the link is encrypted but not authenticated, and whoever answers at the host&apos;s address gets the port&apos;s bytes.</source>
        <translation>TLS 客户端用什么来验证服务器的证书。关闭则不做任何验证：连接已加密但未认证，任何在主机地址上应答的一方都会收到端口的数据。</translation>
    </message>
    <message id="tolvex-238">
        <source>The name the server&apos;s certificate must carry; leave it empty to check the host.</source>
        <translation>服务器证书必须包含的名称；留空则检查主机。</translation>
    </message>
    <message id="tolvex-239">
        <source>Full path of the CA file (PEM)</source>
        <translation>CA 文件的完整路径（PEM）</translation>
    </message>
    <message id="tolvex-260">
        <source>line %1</source>
        <translation>第 %1 行</translation>
    </message>
    <message id="tolvex-261">
        <source>%1 of the file is made as %2</source>
        <translation>文件中的 %1 创建为 %2。</translation>
    </message>
    <message id="tolvex-262">
        <source>No free port name is left: COM1 to COM256 are all taken.</source>
        <translation>没有空闲的串口名称：COM1 到 COM256 均已被占用。</translation>
    </message>
    <message id="tolvex-263">
        <source>Fail to call SetStrictBaudRate function.</source>
        <translation>调用 SetStrictBaudRate 函数失败。</translation>
    </message>
    <message id="tolvex-264">
        <source>There is no such virtual port.</source>
        <translation>没有这个虚拟串口。</translation>
    </message>
    <message id="tolvex-265">
        <source>A virtual port can&apos;t be paired with itself.</source>
        <translation>虚拟串口不能与自身配对。</translation>
    </message>
    <message id="tolvex-266">
        <source>The store file is free again: the stored ports are loaded.</source>
        <translation>存储文件已可再次使用：已载入保存的串口。</translation>
    </message>
    <message id="tolvex-267">
        <source>The port name &quot;%1&quot; cannot be kept: a port name is &quot;COM&quot; in capitals and one or more letters, digits or signs of ASCII, at most 64 bytes in all, without spaces, \ or /.</source>
        <translation>串口名称“%1”无法保留：串口名称由大写的“COM”加上一个或多个 ASCII 字母、数字或符号组成，总长最多 64 字节，不能包含空格、\ 或 /。</translation>
    </message>
    <message id="tolvex-268">
        <source>A new port is named COM1 to COM%1, not &quot;%2&quot;.</source>
        <translation>新串口的名称为 COM1 到 COM%1，不能是“%2”。</translation>
    </message>
    <message id="tolvex-269">
        <source>The %1 may not hold control characters (such as NUL, line feeds or escapes).</source>
        <translation>%1不能包含控制字符（如 NUL、换行符或转义符）。</translation>
    </message>
    <message id="tolvex-270">
        <source>The %1 may have at most %2 bytes.</source>
        <translation>%1最多只能有 %2 个字节。</translation>
    </message>
    <message id="tolvex-271">
        <source>The far-end line format is sent only over Telnet COM Port Control(RFC2217): switch it on, or leave the line format to the converter.</source>
        <translation>远端线路格式只能通过 Telnet COM 端口控制(RFC2217)发送：请启用该选项，或将线路格式交给转换器。</translation>
    </message>
    <message id="tolvex-272">
        <source>%1=%2 is not in %3 to %4; the port takes %5.</source>
        <translation>%1=%2 不在 %3 到 %4 的范围内；该串口使用 %5。</translation>
    </message>
    <message id="tolvex-273">
        <source>The TLS trust is empty (the server is not verified), &quot;system&quot; (the system&apos;s trust store) or the full path of a CA file.</source>
        <translation>TLS 信任应为空（不验证服务器）、&quot;system&quot;（系统信任存储）或 CA 文件的完整路径。</translation>
    </message>
    <message id="tolvex-274">
        <source>FAIL to parse_vsp_data</source>
        <translation>parse_vsp_data 失败</translation>
    </message>
    <message id="tolvex-275">
        <source>The number of ports in the file does not match the number its header gives.</source>
        <translation>文件中的串口数与其文件头给出的数目不符。</translation>
    </message>
    <message id="tolvex-276">
        <source>No free COM name is left for %1.</source>
        <translation>没有可分配给 %1 的空闲 COM 名称。</translation>
    </message>
    <message id="tolvex-277">
        <source>The store could not be written; no port was changed.</source>
        <translation>无法写入存储；未更改任何串口。</translation>
    </message>
    <message id="tolvex-278">
        <source>There is no port to back up; no file was written.</source>
        <translation>没有可备份的串口；未写入文件。</translation>
    </message>
    <message id="tolvex-279">
        <source>The script has no [COM section; no port was made.</source>
        <translation>脚本中没有 [COM 节；未创建串口。</translation>
    </message>
    <message id="tolvex-280">
        <source>The settings of %1 are too long for a backup file (at most 2048 bytes per port).</source>
        <translation>%1 的设置太长，无法写入备份文件（每个串口最多 2048 字节）。</translation>
    </message>
    <message id="tolvex-281">
        <source>port name</source>
        <translation>串口名称</translation>
    </message>
    <message id="tolvex-282">
        <source>comment</source>
        <translation>备注</translation>
    </message>
    <message id="tolvex-283">
        <source>bypass partner&apos;s name</source>
        <translation>旁路配对串口名称</translation>
    </message>
    <message id="tolvex-284">
        <source>host</source>
        <translation>主机</translation>
    </message>
    <message id="tolvex-285">
        <source>listen address</source>
        <translation>监听地址</translation>
    </message>
    <message id="tolvex-286">
        <source>TLS trust</source>
        <translation>TLS 信任</translation>
    </message>
    <message id="tolvex-287">
        <source>TLS server name</source>
        <translation>TLS 服务器名称</translation>
    </message>
    <message id="tolvex-320">
        <source>Traffic</source>
        <translation>流量</translation>
    </message>
    <message id="tolvex-321">
        <source>Counters</source>
        <translation>计数器</translation>
    </message>
    <message id="tolvex-322">
        <source>Hex</source>
        <translation>十六进制</translation>
    </message>
    <message id="tolvex-323">
        <source>Text</source>
        <translation>文本</translation>
    </message>
    <message id="tolvex-324">
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message id="tolvex-325">
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message id="tolvex-326">
        <source>%1 bytes</source>
        <translation>%1 字节</translation>
    </message>
    <message id="tolvex-327">
        <source>%1 bytes not shown: they came faster than the page shows them.</source>
        <translation>%1 字节未显示：数据到达的速度超过了本页的显示速度。</translation>
    </message>
    <message id="tolvex-328">
        <source>The port has no connection to close.</source>
        <translation>该端口没有可关闭的连接。</translation>
    </message>
    <message id="tolvex-300">
        <source>Tolvex without a window (process %1)</source>
        <translation>无窗口运行的 Tolvex（进程 %1）</translation>
    </message>
    <message id="tolvex-301">
        <source>your Tolvex service (process %1)</source>
        <translation>您的 Tolvex 服务（进程 %1）</translation>
    </message>
    <message id="tolvex-302">
        <source>the system service (process %1)</source>
        <translation>系统服务（进程 %1）</translation>
    </message>
    <message id="tolvex-303">
        <source>%1 - attached to %2</source>
        <translation>%1 - 已连接到%2</translation>
    </message>
    <message id="tolvex-304">
        <source>This window is attached to %1. The ports run there and go on when the window closes.</source>
        <translation>此窗口已连接到%1。端口在那里运行，关闭窗口后仍继续运行。</translation>
    </message>
    <message id="tolvex-305">
        <source>Close this window?

%1 goes on running, and so do its virtual ports.</source>
        <translation>要关闭此窗口吗？

%1 将继续运行，其虚拟端口也继续工作。</translation>
    </message>
    <message id="tolvex-306">
        <source>%1 cannot be reached: it has ended or restarts. The list shows the ports as last seen; the window attaches again as soon as it is back.</source>
        <translation>无法连接%1：它已结束或正在重新启动。列表显示最后一次看到的端口；它恢复后窗口会立即重新连接。</translation>
    </message>
    <message id="tolvex-307">
        <source>Connect to the System Service</source>
        <translation>连接到系统服务</translation>
    </message>
    <message id="tolvex-308">
        <source>The system service cannot be reached: the user %1 is not a member of the group %2, which alone may manage it (%3). An administrator adds you with "sudo usermod -aG %2 %1"; log in again afterwards.</source>
        <translation>无法连接系统服务：用户 %1 不是 %2 组的成员，只有该组成员才能管理它（%3）。请管理员用 "sudo usermod -aG %2 %1" 添加您，然后重新登录。</translation>
    </message>
    <message id="tolvex-309">
        <source>The system service is not running (%1).</source>
        <translation>系统服务未在运行（%1）。</translation>
    </message>
    <message id="tolvex-310">
        <source>Run the Ports Here</source>
        <translation>在此运行端口</translation>
    </message>
    <message id="tolvex-311">
        <source>%1 has not come back. Run the ports of your own store in this window instead? This window then runs them until it is closed, and your Tolvex service cannot start meanwhile.</source>
        <translation>%1 没有恢复。改为由此窗口直接运行您自己存储中的端口吗？在窗口关闭之前由此窗口运行这些端口，在此期间无法启动您的 Tolvex 服务。</translation>
    </message>
    <message id="tolvex-329">
        <source>Looking up the hosts of the virtual ports.</source>
        <translation>正在解析虚拟串口的主机名。</translation>
    </message>
</context>
</TS>
