<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="tolvex-101">
        <source>Tolvex (&amp;A)About?</source>
        <translation>Tolvex (&amp;A)About?</translation>
    </message>
    <message id="tolvex-102">
        <source>Tolvex 5.0A</source>
        <translation>Tolvex 5.0A</translation>
    </message>
    <message id="tolvex-103">
        <source>Windows sockets initialization has failed.</source>
        <translation>Windows sockets initialization has failed.</translation>
    </message>
    <message id="tolvex-104">
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message id="tolvex-105">
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
    <message id="tolvex-106">
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message id="tolvex-117">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="tolvex-119">
        <source>Virtual Port</source>
        <translation>Virtual Port</translation>
    </message>
    <message id="tolvex-120">
        <source>Comment</source>
        <translation>Comment</translation>
    </message>
    <message id="tolvex-121">
        <source>Virtual Port Setup</source>
        <translation>Virtual Port Setup</translation>
    </message>
    <message id="tolvex-122">
        <source>Network State</source>
        <translation>Network State</translation>
    </message>
    <message id="tolvex-123">
        <source>Edit</source>
        <translation>Edit</translation>
    </message>
    <message id="tolvex-124">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="tolvex-125">
        <source>Delete All</source>
        <translation>Delete All</translation>
    </message>
    <message id="tolvex-126">
        <source>Create</source>
        <translation>Create</translation>
    </message>
    <message id="tolvex-127">
        <source>Basic</source>
        <translation>Basic</translation>
    </message>
    <message id="tolvex-128">
        <source>Advanced</source>
        <translation>Advanced</translation>
    </message>
    <message id="tolvex-129">
        <source>Network Configuration</source>
        <translation>Network Configuration</translation>
    </message>
    <message id="tolvex-130">
        <source>TCP Client</source>
        <translation>TCP Client</translation>
    </message>
    <message id="tolvex-131">
        <source>TCP Server</source>
        <translation>TCP Server</translation>
    </message>
    <message id="tolvex-132">
        <source>UDP</source>
        <translation>UDP</translation>
    </message>
    <message id="tolvex-133">
        <source>Host IP address or name</source>
        <translation>Host IP address or name</translation>
    </message>
    <message id="tolvex-134">
        <source>Host Port</source>
        <translation>Host Port</translation>
    </message>
    <message id="tolvex-135">
        <source>Local Port</source>
        <translation>Local Port</translation>
    </message>
    <message id="tolvex-136">
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message id="tolvex-137">
        <source>Telnet COM Port Control(RFC2217)</source>
        <translation>Telnet COM Port Control(RFC2217)</translation>
    </message>
    <message id="tolvex-138">
        <source>[Not Connected]</source>
        <translation>[Not Connected]</translation>
    </message>
    <message id="tolvex-139">
        <source>[SSL:Connected]</source>
        <translation>[SSL:Connected]</translation>
    </message>
    <message id="tolvex-140">
        <source>[Connected]</source>
        <translation>[Connected]</translation>
    </message>
    <message id="tolvex-141">
        <source>[Connecting]</source>
        <translation>[Connecting]</translation>
    </message>
    <message id="tolvex-142">
        <source>[SSL:Listening]</source>
        <translation>[SSL:Listening]</translation>
    </message>
    <message id="tolvex-143">
        <source>[Listening]</source>
        <translation>[Listening]</translation>
    </message>
    <message id="tolvex-144">
        <source>[SSL:Connecting]</source>
        <translation>[SSL:Connecting]</translation>
    </message>
    <message id="tolvex-145">
        <source>Please enter host IP address/name.</source>
        <translation>Please enter host IP address/name.</translation>
    </message>
    <message id="tolvex-146">
        <source>[Error] Creating tray icon has failed.</source>
        <translation>[Error] Creating tray icon has failed.</translation>
    </message>
    <message id="tolvex-147">
        <source>Creating the virtual port.</source>
        <translation>Creating the virtual port.</translation>
    </message>
    <message id="tolvex-148">
        <source>Are you sure to exit the program?</source>
        <translation>Are you sure to exit the program?</translation>
    </message>
    <message id="tolvex-149">
        <source>Closing the program.</source>
        <translation>Closing the program.</translation>
    </message>
    <message id="tolvex-150">
        <source>Please select a virtual port.</source>
        <translation>Please select a virtual port.</translation>
    </message>
    <message id="tolvex-151">
        <source>[Error] Insufficient memory.</source>
        <translation>[Error] Insufficient memory.</translation>
    </message>
    <message id="tolvex-152">
        <source>[Error] Creating virtual port(ActiveX) has failed.</source>
        <translation>[Error] Creating virtual port(ActiveX) has failed.</translation>
    </message>
    <message id="tolvex-153">
        <source>Are you sure to delete all virtual ports?</source>
        <translation>Are you sure to delete all virtual ports?</translation>
    </message>
    <message id="tolvex-154">
        <source>Deleting the virtual port.</source>
        <translation>Deleting the virtual port.</translation>
    </message>
    <message id="tolvex-155">
        <source>Please select a checkbox to delete.</source>
        <translation>Please select a checkbox to delete.</translation>
    </message>
    <message id="tolvex-156">
        <source>You can't delete a virtual port which is opened.&#xd;
&#xd;
Are you sure to delete all checked virtual ports?</source>
        <translation>You can't delete a virtual port which is opened.&#xd;
&#xd;
Are you sure to delete all checked virtual ports?</translation>
    </message>
    <message id="tolvex-157">
        <source>[Error] Invalid VSP ID.</source>
        <translation>[Error] Invalid VSP ID.</translation>
    </message>
    <message id="tolvex-158">
        <source>The local port number is duplicated.</source>
        <translation>The local port number is duplicated.</translation>
    </message>
    <message id="tolvex-159">
        <source>Telnet COM Port Control(RFC2217) option can't use with UDP.</source>
        <translation>Telnet COM Port Control(RFC2217) option can't use with UDP.</translation>
    </message>
    <message id="tolvex-160">
        <source>Telnet COM Port Control(RFC2217) option can't use with SSL.</source>
        <translation>Telnet COM Port Control(RFC2217) option can't use with SSL.</translation>
    </message>
    <message id="tolvex-161">
        <source>SSL can't use with UDP.</source>
        <translation>SSL can't use with UDP.</translation>
    </message>
    <message id="tolvex-162">
        <source>SSL can’t use with Telnet COM Port Control(RFC2217) option.</source>
        <translation>SSL can’t use with Telnet COM Port Control(RFC2217) option.</translation>
    </message>
    <message id="tolvex-163">
        <source>Waiting for the connection is being terminated.</source>
        <translation>Waiting for the connection is being terminated.</translation>
    </message>
    <message id="tolvex-164">
        <source>Initialize</source>
        <translation>Initialize</translation>
    </message>
    <message id="tolvex-166">
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message id="tolvex-167">
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message id="tolvex-168">
        <source>Use Physical Port</source>
        <translation>Use Physical Port</translation>
    </message>
    <message id="tolvex-169">
        <source>File</source>
        <translation>File</translation>
    </message>
    <message id="tolvex-170">
        <source>Backup Virtual Port Setting</source>
        <translation>Backup Virtual Port Setting</translation>
    </message>
    <message id="tolvex-171">
        <source>Restore Virtual Port Setting</source>
        <translation>Restore Virtual Port Setting</translation>
    </message>
    <message id="tolvex-172">
        <source>Data Bypass</source>
        <translation>Data Bypass</translation>
    </message>
    <message id="tolvex-173">
        <source>Manage Data Bypass</source>
        <translation>Manage Data Bypass</translation>
    </message>
    <message id="tolvex-174">
        <source>Delete Selected Virtual Port</source>
        <translation>Delete Selected Virtual Port</translation>
    </message>
    <message id="tolvex-175">
        <source>Delete All Virtual Port</source>
        <translation>Delete All Virtual Port</translation>
    </message>
    <message id="tolvex-176">
        <source>Log</source>
        <translation>Log</translation>
    </message>
    <message id="tolvex-177">
        <source>Manage Log</source>
        <translation>Manage Log</translation>
    </message>
    <message id="tolvex-178">
        <source>Open Script</source>
        <translation>Open Script</translation>
    </message>
    <message id="tolvex-179">
        <source>Make Data Bypass</source>
        <translation>Make Data Bypass</translation>
    </message>
    <message id="tolvex-180">
        <source>Select Virtual Port</source>
        <translation>Select Virtual Port</translation>
    </message>
    <message id="tolvex-181">
        <source>Make</source>
        <translation>Make</translation>
    </message>
    <message id="tolvex-182">
        <source>Start &gt;&gt;</source>
        <translation>Start &gt;&gt;</translation>
    </message>
    <message id="tolvex-183">
        <source>&lt;&lt; Stop</source>
        <translation>&lt;&lt; Stop</translation>
    </message>
    <message id="tolvex-184">
        <source>There is a job in progress.</source>
        <translation>There is a job in progress.</translation>
    </message>
    <message id="tolvex-185">
        <source>It is not a file for the Tolvex.</source>
        <translation>It is not a file for the Tolvex.</translation>
    </message>
    <message id="tolvex-186">
        <source>The file is damaged.</source>
        <translation>The file is damaged.</translation>
    </message>
    <message id="tolvex-187">
        <source>Script Error.</source>
        <translation>Script Error.</translation>
    </message>
    <message id="tolvex-188">
        <source>The virtual port number is duplicated.</source>
        <translation>The virtual port number is duplicated.</translation>
    </message>
    <message id="tolvex-189">
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message id="tolvex-190">
        <source>The log function may reduce a performance of Tolvex.</source>
        <translation>The log function may reduce a performance of Tolvex.</translation>
    </message>
    <message id="tolvex-191">
        <source>If you want to delete existent virtual port then "Yes" button.&#xd;
&#xd;
Otherwise click "No" button.</source>
        <translation>If you want to delete existent virtual port then "Yes" button.&#xd;
&#xd;
Otherwise click "No" button.</translation>
    </message>
    <message id="tolvex-192">
        <source>You can't delete a virtual port which is using now.&#xd;
&#xd;
Please try again after stop using it.</source>
        <translation>You can't delete a virtual port which is using now.&#xd;
&#xd;
Please try again after stop using it.</translation>
    </message>
    <message id="tolvex-193">
        <source>Emulation of Baudrate</source>
        <translation>Emulation of Baudrate</translation>
    </message>
    <message id="tolvex-194">
        <source>Synchronization (Virtual port &amp;&amp; TCP connection status)</source>
        <translation>Synchronization (Virtual port &amp;&amp; TCP connection status)</translation>
    </message>
    <message id="tolvex-195">
        <source>Option</source>
        <translation>Option</translation>
    </message>
    <message id="tolvex-196">
        <source>Tolvex 5.0A (2017/11/01)</source>
        <translation>Tolvex 5.0A (2017/11/01)</translation>
    </message>
    <message id="tolvex-197">
        <source>An Tolvex is already running.</source>
        <translation>An Tolvex is already running.</translation>
    </message>
    <message id="tolvex-198">
        <source>There is a job in progress.</source>
        <translation>There is a job in progress.</translation>
    </message>
    <message id="tolvex-199">
        <source>Disable</source>
        <translation>Disable</translation>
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
        <translation>Chinese</translation>
    </message>
    <message id="tolvex-203">
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message id="tolvex-204">
        <source>Restart Tolvex to apply the changed language.</source>
        <translation>Restart Tolvex to apply the changed language.</translation>
    </message>
    <message id="tolvex-205">
        <source>Run program on system tray</source>
        <translation>Run program on system tray</translation>
    </message>
    <message id="tolvex-206">
        <source>The port is already started.</source>
        <translation>The port is already started.</translation>
    </message>
    <message id="tolvex-207">
        <source>TCP/IP socket is not in closed state.</source>
        <translation>TCP/IP socket is not in closed state.</translation>
    </message>
    <message id="tolvex-208">
        <source>The port is already stopped or in waiting state for closing TCP/IP socket.</source>
        <translation>The port is already stopped or in waiting state for closing TCP/IP socket.</translation>
    </message>
    <message id="tolvex-209">
        <source>Program</source>
        <translation>Program</translation>
    </message>
    <message id="tolvex-210">
        <source>If a virtual port is in use, you can not quit the program.</source>
        <translation>If a virtual port is in use, you can not quit the program.</translation>
    </message>
    <message id="tolvex-211">
        <source>Line format at the far end (RFC 2217)</source>
        <translation>Line format at the far end (RFC 2217)</translation>
    </message>
    <message id="tolvex-212">
        <source>Data bits</source>
        <translation>Data bits</translation>
    </message>
    <message id="tolvex-213">
        <source>Parity</source>
        <translation>Parity</translation>
    </message>
    <message id="tolvex-214">
        <source>Converter&apos;s own</source>
        <translation>Converter&apos;s own</translation>
    </message>
    <message id="tolvex-215">
        <source>None</source>
        <translation>None</translation>
    </message>
    <message id="tolvex-216">
        <source>Odd</source>
        <translation>Odd</translation>
    </message>
    <message id="tolvex-217">
        <source>Even</source>
        <translation>Even</translation>
    </message>
    <message id="tolvex-218">
        <source>Mark</source>
        <translation>Mark</translation>
    </message>
    <message id="tolvex-219">
        <source>Space</source>
        <translation>Space</translation>
    </message>
    <message id="tolvex-220">
        <source>Listen address</source>
        <translation>Listen address</translation>
    </message>
    <message id="tolvex-221">
        <source>Every address</source>
        <translation>Every address</translation>
    </message>
    <message id="tolvex-222">
        <source>Please enter the listen address as an IPv4 or IPv6 address, or leave it empty to listen on every address.</source>
        <translation>Please enter the listen address as an IPv4 or IPv6 address, or leave it empty to listen on every address.</translation>
    </message>
    <message id="tolvex-223">
        <source>The listen address must be an IPv4 address for an IPv4 server and an IPv6 address for an IPv6 server.</source>
        <translation>The listen address must be an IPv4 address for an IPv4 server and an IPv6 address for an IPv6 server.</translation>
    </message>
    <message id="tolvex-224">
        <source>The listen address and the host address must both be IPv4 or both be IPv6.</source>
        <translation>The listen address and the host address must both be IPv4 or both be IPv6.</translation>
    </message>
    <message id="tolvex-225">
        <source>Off</source>
        <translation>Off</translation>
    </message>
    <message id="tolvex-226">
        <source>On</source>
        <translation>On</translation>
    </message>
    <message id="tolvex-227">
        <source>Moves the bytes in both directions no faster than the baud rate the application sets, as a real serial line would.</source>
        <translation>Moves the bytes in both directions no faster than the baud rate the application sets, as a real serial line would.</translation>
    </message>
    <message id="tolvex-228">
        <source>Encrypts the network link with TLS; the peer must speak TLS as well. A client port that does not verify its server (Verify the server: Off, the default) has a link that is encrypted but not authenticated.</source>
        <translation>Encrypts the network link with TLS; the peer must speak TLS as well. A client port that does not verify its server (Verify the server: Off, the default) has a link that is encrypted but not authenticated.</translation>
    </message>
    <message id="tolvex-229">
        <source>Passes the application&apos;s baud rate and line settings to a converter at the far end with Telnet COM Port Control (RFC 2217).</source>
        <translation>Passes the application&apos;s baud rate and line settings to a converter at the far end with Telnet COM Port Control (RFC 2217).</translation>
    </message>
    <message id="tolvex-230">
        <source>Brings the network link up only while an application has the port open, and takes it down when the application closes the port.</source>
        <translation>Brings the network link up only while an application has the port open, and takes it down when the application closes the port.</translation>
    </message>
    <message id="tolvex-231">
        <source>The address a TCP server or UDP port listens on; leave it empty to listen on every address of the machine.</source>
        <translation>The address a TCP server or UDP port listens on; leave it empty to listen on every address of the machine.</translation>
    </message>
    <message id="tolvex-232">
        <source>Verify the server</source>
        <translation>Verify the server</translation>
    </message>
    <message id="tolvex-233">
        <source>Off (encrypted, not authenticated)</source>
        <translation>Off (encrypted, not authenticated)</translation>
    </message>
    <message id="tolvex-234">
        <source>System trust store</source>
        <translation>System trust store</translation>
    </message>
    <message id="tolvex-235">
        <source>CA file</source>
        <translation>CA file</translation>
    </message>
    <message id="tolvex-236">
        <source>Name to check</source>
        <translation>Name to check</translation>
    </message>
    <message id="tolvex-237">
        <source>What a TLS client checks its server&apos;s certificate against. Off checks nothing: the link is encrypted but not authenticated, and whoever answers at the host&apos;s address gets the port&apos;s bytes.</source>
        <translation>What a TLS client checks its server&apos;s certificate against. Off checks nothing: the link is encrypted but not authenticated, and whoever answers at the host&apos;s address gets the port&apos;s bytes.</translation>
    </message>
    <message id="tolvex-238">
        <source>The name the server&apos;s certificate must carry; leave it empty to check the host.</source>
        <translation>The name the server&apos;s certificate must carry; leave it empty to check the host.</translation>
    </message>
    <message id="tolvex-239">
        <source>Full path of the CA file (PEM)</source>
        <translation>Full path of the CA file (PEM)</translation>
    </message>
    <message id="tolvex-260">
        <source>line %1</source>
        <translation>line %1</translation>
    </message>
    <message id="tolvex-261">
        <source>%1 of the file is made as %2</source>
        <translation>%1 of the file is made as %2</translation>
    </message>
    <message id="tolvex-262">
        <source>No free port name is left: COM1 to COM256 are all taken.</source>
        <translation>No free port name is left: COM1 to COM256 are all taken.</translation>
    </message>
    <message id="tolvex-263">
        <source>Fail to call SetStrictBaudRate function.</source>
        <translation>Fail to call SetStrictBaudRate function.</translation>
    </message>
    <message id="tolvex-264">
        <source>There is no such virtual port.</source>
        <translation>There is no such virtual port.</translation>
    </message>
    <message id="tolvex-265">
        <source>A virtual port can&apos;t be paired with itself.</source>
        <translation>A virtual port can&apos;t be paired with itself.</translation>
    </message>
    <message id="tolvex-266">
        <source>The store file is free again: the stored ports are loaded.</source>
        <translation>The store file is free again: the stored ports are loaded.</translation>
    </message>
    <message id="tolvex-267">
        <source>The port name &quot;%1&quot; cannot be kept: a port name is &quot;COM&quot; in capitals and one or more letters, digits or signs of ASCII, at most 64 bytes in all, without spaces, \ or /.</source>
        <translation>The port name &quot;%1&quot; cannot be kept: a port name is &quot;COM&quot; in capitals and one or more letters, digits or signs of ASCII, at most 64 bytes in all, without spaces, \ or /.</translation>
    </message>
    <message id="tolvex-268">
        <source>A new port is named COM1 to COM%1, not &quot;%2&quot;.</source>
        <translation>A new port is named COM1 to COM%1, not &quot;%2&quot;.</translation>
    </message>
    <message id="tolvex-269">
        <source>The %1 may not hold control characters (such as NUL, line feeds or escapes).</source>
        <translation>The %1 may not hold control characters (such as NUL, line feeds or escapes).</translation>
    </message>
    <message id="tolvex-270">
        <source>The %1 may have at most %2 bytes.</source>
        <translation>The %1 may have at most %2 bytes.</translation>
    </message>
    <message id="tolvex-271">
        <source>The far-end line format is sent only over Telnet COM Port Control(RFC2217): switch it on, or leave the line format to the converter.</source>
        <translation>The far-end line format is sent only over Telnet COM Port Control(RFC2217): switch it on, or leave the line format to the converter.</translation>
    </message>
    <message id="tolvex-272">
        <source>%1=%2 is not in %3 to %4; the port takes %5.</source>
        <translation>%1=%2 is not in %3 to %4; the port takes %5.</translation>
    </message>
    <message id="tolvex-273">
        <source>The TLS trust is empty (the server is not verified), &quot;system&quot; (the system&apos;s trust store) or the full path of a CA file.</source>
        <translation>The TLS trust is empty (the server is not verified), &quot;system&quot; (the system&apos;s trust store) or the full path of a CA file.</translation>
    </message>
    <message id="tolvex-274">
        <source>FAIL to parse_vsp_data</source>
        <translation>FAIL to parse_vsp_data</translation>
    </message>
    <message id="tolvex-275">
        <source>The number of ports in the file does not match the number its header gives.</source>
        <translation>The number of ports in the file does not match the number its header gives.</translation>
    </message>
    <message id="tolvex-276">
        <source>No free COM name is left for %1.</source>
        <translation>No free COM name is left for %1.</translation>
    </message>
    <message id="tolvex-277">
        <source>The store could not be written; no port was changed.</source>
        <translation>The store could not be written; no port was changed.</translation>
    </message>
    <message id="tolvex-278">
        <source>There is no port to back up; no file was written.</source>
        <translation>There is no port to back up; no file was written.</translation>
    </message>
    <message id="tolvex-279">
        <source>The script has no [COM section; no port was made.</source>
        <translation>The script has no [COM section; no port was made.</translation>
    </message>
    <message id="tolvex-280">
        <source>The settings of %1 are too long for a backup file (at most 2048 bytes per port).</source>
        <translation>The settings of %1 are too long for a backup file (at most 2048 bytes per port).</translation>
    </message>
    <message id="tolvex-281">
        <source>port name</source>
        <translation>port name</translation>
    </message>
    <message id="tolvex-282">
        <source>comment</source>
        <translation>comment</translation>
    </message>
    <message id="tolvex-283">
        <source>bypass partner&apos;s name</source>
        <translation>bypass partner&apos;s name</translation>
    </message>
    <message id="tolvex-284">
        <source>host</source>
        <translation>host</translation>
    </message>
    <message id="tolvex-285">
        <source>listen address</source>
        <translation>listen address</translation>
    </message>
    <message id="tolvex-286">
        <source>TLS trust</source>
        <translation>TLS trust</translation>
    </message>
    <message id="tolvex-287">
        <source>TLS server name</source>
        <translation>TLS server name</translation>
    </message>
    <message id="tolvex-320">
        <source>Traffic</source>
        <translation>Traffic</translation>
    </message>
    <message id="tolvex-321">
        <source>Counters</source>
        <translation>Counters</translation>
    </message>
    <message id="tolvex-322">
        <source>Hex</source>
        <translation>Hex</translation>
    </message>
    <message id="tolvex-323">
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message id="tolvex-324">
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message id="tolvex-325">
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message id="tolvex-326">
        <source>%1 bytes</source>
        <translation>%1 bytes</translation>
    </message>
    <message id="tolvex-327">
        <source>%1 bytes not shown: they came faster than the page shows them.</source>
        <translation>%1 bytes not shown: they came faster than the page shows them.</translation>
    </message>
    <message id="tolvex-328">
        <source>The port has no connection to close.</source>
        <translation>The port has no connection to close.</translation>
    </message>
    <message id="tolvex-300">
        <source>Tolvex without a window (process %1)</source>
        <translation>Tolvex without a window (process %1)</translation>
    </message>
    <message id="tolvex-301">
        <source>your Tolvex service (process %1)</source>
        <translation>your Tolvex service (process %1)</translation>
    </message>
    <message id="tolvex-302">
        <source>the system service (process %1)</source>
        <translation>the system service (process %1)</translation>
    </message>
    <message id="tolvex-303">
        <source>%1 - attached to %2</source>
        <translation>%1 - attached to %2</translation>
    </message>
    <message id="tolvex-304">
        <source>This window is attached to %1. The ports run there and go on when the window closes.</source>
        <translation>This window is attached to %1. The ports run there and go on when the window closes.</translation>
    </message>
    <message id="tolvex-305">
        <source>Close this window?

%1 goes on running, and so do its virtual ports.</source>
        <translation>Close this window?

%1 goes on running, and so do its virtual ports.</translation>
    </message>
    <message id="tolvex-306">
        <source>%1 cannot be reached: it has ended or restarts. The list shows the ports as last seen; the window attaches again as soon as it is back.</source>
        <translation>%1 cannot be reached: it has ended or restarts. The list shows the ports as last seen; the window attaches again as soon as it is back.</translation>
    </message>
    <message id="tolvex-307">
        <source>Connect to the System Service</source>
        <translation>Connect to the System Service</translation>
    </message>
    <message id="tolvex-308">
        <source>The system service cannot be reached: the user %1 is not a member of the group %2, which alone may manage it (%3). An administrator adds you with "sudo usermod -aG %2 %1"; log in again afterwards.</source>
        <translation>The system service cannot be reached: the user %1 is not a member of the group %2, which alone may manage it (%3). An administrator adds you with "sudo usermod -aG %2 %1"; log in again afterwards.</translation>
    </message>
    <message id="tolvex-309">
        <source>The system service is not running (%1).</source>
        <translation>The system service is not running (%1).</translation>
    </message>
    <message id="tolvex-310">
        <source>Run the Ports Here</source>
        <translation>Run the Ports Here</translation>
    </message>
    <message id="tolvex-311">
        <source>%1 has not come back. Run the ports of your own store in this window instead? This window then runs them until it is closed, and your Tolvex service cannot start meanwhile.</source>
        <translation>%1 has not come back. Run the ports of your own store in this window instead? This window then runs them until it is closed, and your Tolvex service cannot start meanwhile.</translation>
    </message>
    <message id="tolvex-329">
        <source>Looking up the hosts of the virtual ports.</source>
        <translation>Looking up the hosts of the virtual ports.</translation>
    </message>
</context>
</TS>
