<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name></name>
    <message id="tolvex-101">
        <source>Tolvex (&amp;A)About?</source>
        <translation>Tolvex 정보(&amp;A)...</translation>
    </message>
    <message id="tolvex-102">
        <source>Tolvex 5.0A</source>
        <translation>Tolvex 5.0A</translation>
    </message>
    <message id="tolvex-103">
        <source>Windows sockets initialization has failed.</source>
        <translation>Windows 소켓 초기화에 실패했습니다.</translation>
    </message>
    <message id="tolvex-104">
        <source>Open</source>
        <translation>열기</translation>
    </message>
    <message id="tolvex-105">
        <source>Exit</source>
        <translation>종료</translation>
    </message>
    <message id="tolvex-106">
        <source>Information</source>
        <translation>정보</translation>
    </message>
    <message id="tolvex-117">
        <source>OK</source>
        <translation>확인</translation>
    </message>
    <message id="tolvex-119">
        <source>Virtual Port</source>
        <translation>가상 포트</translation>
    </message>
    <message id="tolvex-120">
        <source>Comment</source>
        <translation>메모</translation>
    </message>
    <message id="tolvex-121">
        <source>Virtual Port Setup</source>
        <translation>가상 포트 설정</translation>
    </message>
    <message id="tolvex-122">
        <source>Network State</source>
        <translation>네트워크 상태</translation>
    </message>
    <message id="tolvex-123">
        <source>Edit</source>
        <translation>편집</translation>
    </message>
    <message id="tolvex-124">
        <source>Delete</source>
        <translation>삭제</translation>
    </message>
    <message id="tolvex-125">
        <source>Delete All</source>
        <translation>모두 삭제</translation>
    </message>
    <message id="tolvex-126">
        <source>Create</source>
        <translation>생성</translation>
    </message>
    <message id="tolvex-127">
        <source>Basic</source>
        <translation>기본</translation>
    </message>
    <message id="tolvex-128">
        <source>Advanced</source>
        <translation>고급</translation>
    </message>
    <message id="tolvex-129">
        <source>Network Configuration</source>
        <translation>네트워크 설정</translation>
    </message>
    <message id="tolvex-130">
        <source>TCP Client</source>
        <translation>TCP 클라이언트</translation>
    </message>
    <message id="tolvex-131">
        <source>TCP Server</source>
        <translation>TCP 서버</translation>
    </message>
    <message id="tolvex-132">
        <source>UDP</source>
        <translation>UDP</translation>
    </message>
    <message id="tolvex-133">
        <source>Host IP address or name</source>
        <translation>호스트 IP 주소 또는 이름</translation>
    </message>
    <message id="tolvex-134">
        <source>Host Port</source>
        <translation>호스트 포트</translation>
    </message>
    <message id="tolvex-135">
        <source>Local Port</source>
        <translation>로컬 포트</translation>
    </message>
    <message id="tolvex-136">
        <source>SSL</source>
        <translation>SSL</translation>
    </message>
    <message id="tolvex-137">
        <source>Telnet COM Port Control(RFC2217)</source>
        <translation>Telnet COM 포트 제어(RFC2217)</translation>
    </message>
    <message id="tolvex-138">
        <source>[Not Connected]</source>
        <translation>[연결 안 됨]</translation>
    </message>
    <message id="tolvex-139">
        <source>[SSL:Connected]</source>
        <translation>[SSL:연결됨]</translation>
    </message>
    <message id="tolvex-140">
        <source>[Connected]</source>
        <translation>[연결됨]</translation>
    </message>
    <message id="tolvex-141">
        <source>[Connecting]</source>
        <translation>[연결 중]</translation>
    </message>
    <message id="tolvex-142">
        <source>[SSL:Listening]</source>
        <translation>[SSL:대기 중]</translation>
    </message>
    <message id="tolvex-143">
        <source>[Listening]</source>
        <translation>[대기 중]</translation>
    </message>
    <message id="tolvex-144">
        <source>[SSL:Connecting]</source>
        <translation>[SSL:연결 중]</translation>
    </message>
    <message id="tolvex-145">
        <source>Please enter host IP address/name.</source>
        <translation>호스트 IP 주소 또는 이름을 입력하십시오.</translation>
    </message>
    <message id="tolvex-146">
        <source>[Error] Creating tray icon has failed.</source>
        <translation>[오류] 트레이 아이콘을 만들지 못했습니다.</translation>
    </message>
    <message id="tolvex-147">
        <source>Creating the virtual port.</source>
        <translation>가상 포트를 만들고 있습니다.</translation>
    </message>
    <message id="tolvex-148">
        <source>Are you sure to exit the program?</source>
        <translation>프로그램을 종료하시겠습니까?</translation>
    </message>
    <message id="tolvex-149">
        <source>Closing the program.</source>
        <translation>프로그램을 종료하고 있습니다.</translation>
    </message>
    <message id="tolvex-150">
        <source>Please select a virtual port.</source>
        <translation>가상 포트를 선택하십시오.</translation>
    </message>
    <message id="tolvex-151">
        <source>[Error] Insufficient memory.</source>
        <translation>[오류] 메모리가 부족합니다.</translation>
    </message>
    <message id="tolvex-152">
        <source>[Error] Creating virtual port(ActiveX) has failed.</source>
        <translation>[오류] 가상 포트(ActiveX)를 만들지 못했습니다.</translation>
    </message>
    <message id="tolvex-153">
        <source>Are you sure to delete all virtual ports?</source>
        <translation>모든 가상 포트를 삭제하시겠습니까?&#xd;
&#xd;
사용 중인 가상 포트는 삭제되지 않습니다.</translation>
    </message>
    <message id="tolvex-154">
        <source>Deleting the virtual port.</source>
        <translation>가상 포트를 삭제하고 있습니다.</translation>
    </message>
    <message id="tolvex-155">
        <source>Please select a checkbox to delete.</source>
        <translation>삭제할 가상 포트의 확인란을 선택하십시오.</translation>
    </message>
    <message id="tolvex-156">
        <source>You can't delete a virtual port which is opened.&#xd;
&#xd;
Are you sure to delete all checked virtual ports?</source>
        <translation>확인란을 선택한 가상 포트를 삭제하시겠습니까?</translation>
    </message>
    <message id="tolvex-157">
        <source>[Error] Invalid VSP ID.</source>
        <translation>[오류] 잘못된 VSP ID입니다.</translation>
    </message>
    <message id="tolvex-158">
        <source>The local port number is duplicated.</source>
        <translation>로컬 포트 번호가 중복되었습니다.</translation>
    </message>
    <message id="tolvex-159">
        <source>Telnet COM Port Control(RFC2217) option can't use with UDP.</source>
        <translation>Telnet COM 포트 제어(RFC2217) 옵션은 UDP와 함께 사용할 수 없습니다.</translation>
    </message>
    <message id="tolvex-160">
        <source>Telnet COM Port Control(RFC2217) option can't use with SSL.</source>
        <translation>Telnet COM 포트 제어(RFC2217) 옵션은 SSL과 함께 사용할 수 없습니다.</translation>
    </message>
    <message id="tolvex-161">
        <source>SSL can't use with UDP.</source>
        <translation>SSL은 UDP와 함께 사용할 수 없습니다.</translation>
    </message>
    <message id="tolvex-162">
        <source>SSL can’t use with Telnet COM Port Control(RFC2217) option.</source>
        <translation>SSL은 Telnet COM 포트 제어(RFC2217) 옵션과 함께 사용할 수 없습니다.</translation>
    </message>
    <message id="tolvex-163">
        <source>Waiting for the connection is being terminated.</source>
        <translation>연결이 끊어지기를 기다리고 있습니다.</translation>
    </message>
    <message id="tolvex-164">
        <source>Initialize</source>
        <translation>초기화</translation>
    </message>
    <message id="tolvex-166">
        <source>Start</source>
        <translation>시작</translation>
    </message>
    <message id="tolvex-167">
        <source>Stop</source>
        <translation>중지</translation>
    </message>
    <message id="tolvex-168">
        <source>Use Physical Port</source>
        <translation>물리 포트 사용</translation>
    </message>
    <message id="tolvex-169">
        <source>File</source>
        <translation>파일</translation>
    </message>
    <message id="tolvex-170">
        <source>Backup Virtual Port Setting</source>
        <translation>가상 포트 설정 백업</translation>
    </message>
    <message id="tolvex-171">
        <source>Restore Virtual Port Setting</source>
        <translation>가상 포트 설정 복원</translation>
    </message>
    <message id="tolvex-172">
        <source>Data Bypass</source>
        <translation>데이터 바이패스</translation>
    </message>
    <message id="tolvex-173">
        <source>Manage Data Bypass</source>
        <translation>데이터 바이패스 관리</translation>
    </message>
    <message id="tolvex-174">
        <source>Delete Selected Virtual Port</source>
        <translation>선택한 가상 포트 삭제</translation>
    </message>
    <message id="tolvex-175">
        <source>Delete All Virtual Port</source>
        <translation>모든 가상 포트 삭제</translation>
    </message>
    <message id="tolvex-176">
        <source>Log</source>
        <translation>로그</translation>
    </message>
    <message id="tolvex-177">
        <source>Manage Log</source>
        <translation>로그 관리</translation>
    </message>
    <message id="tolvex-178">
        <source>Open Script</source>
        <translation>스크립트 열기</translation>
    </message>
    <message id="tolvex-179">
        <source>Make Data Bypass</source>
        <translation>데이터 바이패스 만들기</translation>
    </message>
    <message id="tolvex-180">
        <source>Select Virtual Port</source>
        <translation>가상 포트 선택</translation>
    </message>
    <message id="tolvex-181">
        <source>Make</source>
        <translation>만들기</translation>
    </message>
    <message id="tolvex-182">
        <source>Start &gt;&gt;</source>
        <translation>시작 &gt;&gt;</translation>
    </message>
    <message id="tolvex-183">
        <source>&lt;&lt; Stop</source>
        <translation>&lt;&lt; 중지</translation>
    </message>
    <message id="tolvex-184">
        <source>There is a job in progress.</source>
        <translation>작업이 진행 중이어서 프로그램을 종료할 수 없습니다.</translation>
    </message>
    <message id="tolvex-185">
        <source>It is not a file for the Tolvex.</source>
        <translation>Tolvex 파일이 아닙니다.</translation>
    </message>
    <message id="tolvex-186">
        <source>The file is damaged.</source>
        <translation>파일이 손상되었습니다.</translation>
    </message>
    <message id="tolvex-187">
        <source>Script Error.</source>
        <translation>스크립트 오류입니다.</translation>
    </message>
    <message id="tolvex-188">
        <source>The virtual port number is duplicated.</source>
        <translation>가상 포트 번호가 중복되었습니다.</translation>
    </message>
    <message id="tolvex-189">
        <source>Close</source>
        <translation>닫기</translation>
    </message>
    <message id="tolvex-190">
        <source>The log function may reduce a performance of Tolvex.</source>
        <translation>로그 기능을 켜면 Tolvex의 성능이 떨어질 수 있습니다.</translation>
    </message>
    <message id="tolvex-191">
        <source>If you want to delete existent virtual port then "Yes" button.&#xd;
&#xd;
Otherwise click "No" button.</source>
        <translation>기존 가상 포트를 삭제하려면 "예" 버튼을 누르십시오.&#xd;
&#xd;
그렇지 않으면 "아니요" 버튼을 누르십시오.</translation>
    </message>
    <message id="tolvex-192">
        <source>You can't delete a virtual port which is using now.&#xd;
&#xd;
Please try again after stop using it.</source>
        <translation>사용 중인 가상 포트는 삭제할 수 없습니다.&#xd;
&#xd;
사용을 멈춘 뒤 다시 시도하십시오.</translation>
    </message>
    <message id="tolvex-193">
        <source>Emulation of Baudrate</source>
        <translation>통신 속도 에뮬레이션</translation>
    </message>
    <message id="tolvex-194">
        <source>Synchronization (Virtual port &amp;&amp; TCP connection status)</source>
        <translation>동기화 (가상 포트 &amp;&amp; TCP 연결 상태)</translation>
    </message>
    <message id="tolvex-195">
        <source>Option</source>
        <translation>옵션</translation>
    </message>
    <message id="tolvex-196">
        <source>Tolvex 5.0A (2017/11/01)</source>
        <translation>Tolvex 5.0A (2017/11/01)</translation>
    </message>
    <message id="tolvex-197">
        <source>An Tolvex is already running.</source>
        <translation>Tolvex가 이미 실행 중입니다.</translation>
    </message>
    <message id="tolvex-198">
        <source>There is a job in progress.</source>
        <translation>진행 중인 작업이 있습니다.</translation>
    </message>
    <message id="tolvex-199">
        <source>Disable</source>
        <translation>사용 안 함</translation>
    </message>
    <message id="tolvex-200">
        <source>Korean</source>
        <translation>한국어</translation>
    </message>
    <message id="tolvex-201">
        <source>English</source>
        <translation>영어</translation>
    </message>
    <message id="tolvex-202">
        <source>Chinese</source>
        <translation>중국어</translation>
    </message>
    <message id="tolvex-203">
        <source>Language</source>
        <translation>언어</translation>
    </message>
    <message id="tolvex-204">
        <source>Restart Tolvex to apply the changed language.</source>
        <translation>바뀐 언어를 적용하려면 Tolvex를 다시 시작하십시오.</translation>
    </message>
    <message id="tolvex-205">
        <source>Run program on system tray</source>
        <translation>시스템 트레이에서 프로그램 실행</translation>
    </message>
    <message id="tolvex-206">
        <source>The port is already started.</source>
        <translation>포트가 정지 상태가 아닙니다.</translation>
    </message>
    <message id="tolvex-207">
        <source>TCP/IP socket is not in closed state.</source>
        <translation>TCP 소켓이 정지 상태가 아닙니다.</translation>
    </message>
    <message id="tolvex-208">
        <source>The port is already stopped or in waiting state for closing TCP/IP socket.</source>
        <translation>포트가 이미 정지되었거나 TCP/IP 소켓이 닫히기를 기다리는 중입니다.</translation>
    </message>
    <message id="tolvex-209">
        <source>Program</source>
        <translation>프로그램</translation>
    </message>
    <message id="tolvex-210">
        <source>If a virtual port is in use, you can not quit the program.</source>
        <translation>가상 포트가 사용 중이면 프로그램을 종료할 수 없습니다.</translation>
    </message>
    <message id="tolvex-211">
        <source>Line format at the far end (RFC 2217)</source>
        <translation>원격 측 라인 형식 (RFC 2217)</translation>
    </message>
    <message id="tolvex-212">
        <source>Data bits</source>
        <translation>데이터 비트</translation>
    </message>
    <message id="tolvex-213">
        <source>Parity</source>
        <translation>패리티</translation>
    </message>
    <message id="tolvex-214">
        <source>Converter&apos;s own</source>
        <translation>변환기 설정 유지</translation>
    </message>
    <message id="tolvex-215">
        <source>None</source>
        <translation>없음</translation>
    </message>
    <message id="tolvex-216">
        <source>Odd</source>
        <translation>홀수</translation>
    </message>
    <message id="tolvex-217">
        <source>Even</source>
        <translation>짝수</translation>
    </message>
    <message id="tolvex-218">
        <source>Mark</source>
        <translation>마크</translation>
    </message>
    <message id="tolvex-219">
        <source>Space</source>
        <translation>스페이스</translation>
    </message>
    <message id="tolvex-220">
        <source>Listen address</source>
        <translation>수신 대기 주소</translation>
    </message>
    <message id="tolvex-221">
        <source>Every address</source>
        <translation>모든 주소</translation>
    </message>
    <message id="tolvex-222">
        <source>Please enter the listen address as an IPv4 or IPv6 address, or leave it empty to listen on every address.</source>
        <translation>수신 대기 주소를 IPv4 또는 IPv6 주소로 입력하거나, 모든 주소에서 수신 대기하려면 비워 두십시오.</translation>
    </message>
    <message id="tolvex-223">
        <source>The listen address must be an IPv4 address for an IPv4 server and an IPv6 address for an IPv6 server.</source>
        <translation>IPv4 서버의 수신 대기 주소는 IPv4 주소여야 하고, IPv6 서버의 수신 대기 주소는 IPv6 주소여야 합니다.</translation>
    </message>
    <message id="tolvex-224">
        <source>The listen address and the host address must both be IPv4 or both be IPv6.</source>
        <translation>수신 대기 주소와 호스트 주소는 모두 IPv4이거나 모두 IPv6이어야 합니다.</translation>
    </message>
    <message id="tolvex-225">
        <source>Off</source>
        <translation>꺼짐</translation>
    </message>
    <message id="tolvex-226">
        <source>On</source>
        <translation>켜짐</translation>
    </message>
    <message id="tolvex-227">
        <source>Moves the bytes in both directions no faster than the baud rate the application sets, as a real serial line would.</source>
        <translation>실제 직렬 회선처럼, 응용 프로그램이 설정한 전송 속도보다 빠르지 않게 양방향으로 바이트를 전달합니다.</translation>
    </message>
    <message id="tolvex-228">
        <source>Encrypts the network link with TLS; the peer must speak TLS as well. A client port that does not verify its server (Verify the server: Off, the default) has a link that is encrypted but not authenticated.</source>
        <translation>네트워크 연결을 TLS로 암호화합니다. 상대편도 TLS를 사용해야 합니다. 서버를 확인하지 않는 클라이언트 포트(서버 확인: 끔, 기본값)의 연결은 암호화되지만 인증되지는 않습니다.</translation>
    </message>
    <message id="tolvex-229">
        <source>Passes the application&apos;s baud rate and line settings to a converter at the far end with Telnet COM Port Control (RFC 2217).</source>
        <translation>응용 프로그램의 전송 속도와 회선 설정을 Telnet COM 포트 제어(RFC 2217)로 원격 변환기에 전달합니다.</translation>
    </message>
    <message id="tolvex-230">
        <source>Brings the network link up only while an application has the port open, and takes it down when the application closes the port.</source>
        <translation>응용 프로그램이 포트를 열고 있는 동안에만 네트워크 연결을 유지하고, 응용 프로그램이 포트를 닫으면 연결을 끊습니다.</translation>
    </message>
    <message id="tolvex-231">
        <source>The address a TCP server or UDP port listens on; leave it empty to listen on every address of the machine.</source>
        <translation>TCP 서버 또는 UDP 포트가 수신 대기할 주소입니다. 비워 두면 이 컴퓨터의 모든 주소에서 수신 대기합니다.</translation>
    </message>
    <message id="tolvex-232">
        <source>Verify the server</source>
        <translation>서버 확인</translation>
    </message>
    <message id="tolvex-233">
        <source>Off (encrypted, not authenticated)</source>
        <translation>끔 (암호화되지만 인증되지 않음)</translation>
    </message>
    <message id="tolvex-234">
        <source>System trust store</source>
        <translation>시스템 신뢰 저장소</translation>
    </message>
    <message id="tolvex-235">
        <source>CA file</source>
        <translation>CA 파일</translation>
    </message>
    <message id="tolvex-236">
        <source>Name to check</source>
        <translation>확인할 이름</translation>
    </message>
    <message id="tolvex-237">
        <source>What a TLS client checks its server&apos;s certificate against. Off checks nothing: the link is encrypted but not authenticated, and whoever answers at the host&apos;s address gets the port&apos;s bytes.</source>
        <translation>TLS 클라이언트가 서버 인증서를 무엇으로 확인할지 정합니다. 끔이면 아무것도 확인하지 않습니다. 연결은 암호화되지만 인증되지 않으며, 호스트 주소에서 응답하는 누구든 포트의 데이터를 받습니다.</translation>
    </message>
    <message id="tolvex-238">
        <source>The name the server&apos;s certificate must carry; leave it empty to check the host.</source>
        <translation>서버 인증서에 있어야 하는 이름입니다. 비워 두면 호스트를 확인합니다.</translation>
    </message>
    <message id="tolvex-239">
        <source>Full path of the CA file (PEM)</source>
        <translation>CA 파일의 전체 경로 (PEM)</translation>
    </message>
    <message id="tolvex-260">
        <source>line %1</source>
        <translation>%1번째 줄</translation>
    </message>
    <message id="tolvex-261">
        <source>%1 of the file is made as %2</source>
        <translation>파일의 %1은(는) %2(으)로 만들어집니다.</translation>
    </message>
    <message id="tolvex-262">
        <source>No free port name is left: COM1 to COM256 are all taken.</source>
        <translation>남은 포트 이름이 없습니다: COM1부터 COM256까지 모두 사용 중입니다.</translation>
    </message>
    <message id="tolvex-263">
        <source>Fail to call SetStrictBaudRate function.</source>
        <translation>SetStrictBaudRate 함수를 호출하지 못했습니다.</translation>
    </message>
    <message id="tolvex-264">
        <source>There is no such virtual port.</source>
        <translation>그런 가상 포트가 없습니다.</translation>
    </message>
    <message id="tolvex-265">
        <source>A virtual port can&apos;t be paired with itself.</source>
        <translation>가상 포트는 자기 자신과 짝지을 수 없습니다.</translation>
    </message>
    <message id="tolvex-266">
        <source>The store file is free again: the stored ports are loaded.</source>
        <translation>설정 저장 파일을 다시 쓸 수 있게 되어 저장된 포트를 불러왔습니다.</translation>
    </message>
    <message id="tolvex-267">
        <source>The port name &quot;%1&quot; cannot be kept: a port name is &quot;COM&quot; in capitals and one or more letters, digits or signs of ASCII, at most 64 bytes in all, without spaces, \ or /.</source>
        <translation>포트 이름 &quot;%1&quot;은(는) 쓸 수 없습니다: 포트 이름은 대문자 &quot;COM&quot;과 그 뒤의 ASCII 문자, 숫자 또는 기호 하나 이상으로 이루어지며, 모두 합해 최대 64바이트이고 공백, \ 또는 /를 포함할 수 없습니다.</translation>
    </message>
    <message id="tolvex-268">
        <source>A new port is named COM1 to COM%1, not &quot;%2&quot;.</source>
        <translation>새 포트의 이름은 COM1부터 COM%1까지이며 &quot;%2&quot;은(는) 쓸 수 없습니다.</translation>
    </message>
    <message id="tolvex-269">
        <source>The %1 may not hold control characters (such as NUL, line feeds or escapes).</source>
        <translation>%1에는 제어 문자(NUL, 줄 바꿈, 이스케이프 등)를 넣을 수 없습니다.</translation>
    </message>
    <message id="tolvex-270">
        <source>The %1 may have at most %2 bytes.</source>
        <translation>%1은(는) 최대 %2바이트까지 쓸 수 있습니다.</translation>
    </message>
    <message id="tolvex-271">
        <source>The far-end line format is sent only over Telnet COM Port Control(RFC2217): switch it on, or leave the line format to the converter.</source>
        <translation>원격 측 라인 형식은 Telnet COM 포트 제어(RFC2217)로만 보낼 수 있습니다: 이 옵션을 켜거나 라인 형식을 변환기에 맡기십시오.</translation>
    </message>
    <message id="tolvex-272">
        <source>%1=%2 is not in %3 to %4; the port takes %5.</source>
        <translation>%1=%2은(는) %3~%4 범위를 벗어나므로 포트는 %5을(를) 사용합니다.</translation>
    </message>
    <message id="tolvex-273">
        <source>The TLS trust is empty (the server is not verified), &quot;system&quot; (the system&apos;s trust store) or the full path of a CA file.</source>
        <translation>TLS 신뢰는 비워 두거나(서버를 확인하지 않음), &quot;system&quot;(시스템 신뢰 저장소) 또는 CA 파일의 전체 경로여야 합니다.</translation>
    </message>
    <message id="tolvex-274">
        <source>FAIL to parse_vsp_data</source>
        <translation>parse_vsp_data 실패</translation>
    </message>
    <message id="tolvex-275">
        <source>The number of ports in the file does not match the number its header gives.</source>
        <translation>파일에 있는 포트 수가 파일 머리글에 적힌 수와 맞지 않습니다.</translation>
    </message>
    <message id="tolvex-276">
        <source>No free COM name is left for %1.</source>
        <translation>%1에 줄 수 있는 남은 COM 이름이 없습니다.</translation>
    </message>
    <message id="tolvex-277">
        <source>The store could not be written; no port was changed.</source>
        <translation>설정 저장소에 쓸 수 없어 아무 포트도 바꾸지 않았습니다.</translation>
    </message>
    <message id="tolvex-278">
        <source>There is no port to back up; no file was written.</source>
        <translation>백업할 포트가 없어 파일을 쓰지 않았습니다.</translation>
    </message>
    <message id="tolvex-279">
        <source>The script has no [COM section; no port was made.</source>
        <translation>스크립트에 [COM 섹션이 없어 포트를 만들지 않았습니다.</translation>
    </message>
    <message id="tolvex-280">
        <source>The settings of %1 are too long for a backup file (at most 2048 bytes per port).</source>
        <translation>%1의 설정이 백업 파일에 담기에는 너무 깁니다(포트당 최대 2048바이트).</translation>
    </message>
    <message id="tolvex-281">
        <source>port name</source>
        <translation>포트 이름</translation>
    </message>
    <message id="tolvex-282">
        <source>comment</source>
        <translation>메모</translation>
    </message>
    <message id="tolvex-283">
        <source>bypass partner&apos;s name</source>
        <translation>바이패스 상대 포트 이름</translation>
    </message>
    <message id="tolvex-284">
        <source>host</source>
        <translation>호스트</translation>
    </message>
    <message id="tolvex-285">
        <source>listen address</source>
        <translation>수신 대기 주소</translation>
    </message>
    <message id="tolvex-286">
        <source>TLS trust</source>
        <translation>TLS 신뢰</translation>
    </message>
    <message id="tolvex-287">
        <source>TLS server name</source>
        <translation>TLS 서버 이름</translation>
    </message>
    <message id="tolvex-320">
        <source>Traffic</source>
        <translation>트래픽</translation>
    </message>
    <message id="tolvex-321">
        <source>Counters</source>
        <translation>카운터</translation>
    </message>
    <message id="tolvex-322">
        <source>Hex</source>
        <translation>16진수</translation>
    </message>
    <message id="tolvex-323">
        <source>Text</source>
        <translation>텍스트</translation>
    </message>
    <message id="tolvex-324">
        <source>Pause</source>
        <translation>일시 정지</translation>
    </message>
    <message id="tolvex-325">
        <source>Clear</source>
        <translation>지우기</translation>
    </message>
    <message id="tolvex-326">
        <source>%1 bytes</source>
        <translation>%1바이트</translation>
    </message>
    <message id="tolvex-327">
        <source>%1 bytes not shown: they came faster than the page shows them.</source>
        <translation>%1바이트는 표시되지 않았습니다. 이 페이지가 표시할 수 있는 것보다 빠르게 들어왔습니다.</translation>
    </message>
    <message id="tolvex-328">
        <source>The port has no connection to close.</source>
        <translation>포트에 닫을 연결이 없습니다.</translation>
    </message>
    <message id="tolvex-300">
        <source>Tolvex without a window (process %1)</source>
        <translation>창 없이 실행 중인 Tolvex(프로세스 %1)</translation>
    </message>
    <message id="tolvex-301">
        <source>your Tolvex service (process %1)</source>
        <translation>사용자의 Tolvex 서비스(프로세스 %1)</translation>
    </message>
    <message id="tolvex-302">
        <source>the system service (process %1)</source>
        <translation>시스템 서비스(프로세스 %1)</translation>
    </message>
    <message id="tolvex-303">
        <source>%1 - attached to %2</source>
        <translation>%1 - %2에 연결됨</translation>
    </message>
    <message id="tolvex-304">
        <source>This window is attached to %1. The ports run there and go on when the window closes.</source>
        <translation>이 창은 %1에 연결되어 있습니다. 포트는 그곳에서 실행되며 창을 닫아도 계속 동작합니다.</translation>
    </message>
    <message id="tolvex-305">
        <source>Close this window?

%1 goes on running, and so do its virtual ports.</source>
        <translation>이 창을 닫으시겠습니까?

%1은(는) 계속 실행되며, 가상 포트도 계속 동작합니다.</translation>
    </message>
    <message id="tolvex-306">
        <source>%1 cannot be reached: it has ended or restarts. The list shows the ports as last seen; the window attaches again as soon as it is back.</source>
        <translation>%1에 연결할 수 없습니다. 종료되었거나 다시 시작하는 중입니다. 목록은 마지막으로 확인한 포트를 보여 주며, 다시 실행되면 창이 곧바로 다시 연결됩니다.</translation>
    </message>
    <message id="tolvex-307">
        <source>Connect to the System Service</source>
        <translation>시스템 서비스에 연결</translation>
    </message>
    <message id="tolvex-308">
        <source>The system service cannot be reached: the user %1 is not a member of the group %2, which alone may manage it (%3). An administrator adds you with "sudo usermod -aG %2 %1"; log in again afterwards.</source>
        <translation>시스템 서비스에 연결할 수 없습니다. 사용자 %1은(는) 이 서비스를 관리할 수 있는 %2 그룹의 구성원이 아닙니다(%3). 관리자가 "sudo usermod -aG %2 %1" 명령으로 추가한 뒤 다시 로그인하십시오.</translation>
    </message>
    <message id="tolvex-309">
        <source>The system service is not running (%1).</source>
        <translation>시스템 서비스가 실행되고 있지 않습니다(%1).</translation>
    </message>
    <message id="tolvex-310">
        <source>Run the Ports Here</source>
        <translation>여기서 포트 실행</translation>
    </message>
    <message id="tolvex-311">
        <source>%1 has not come back. Run the ports of your own store in this window instead? This window then runs them until it is closed, and your Tolvex service cannot start meanwhile.</source>
        <translation>%1에 다시 연결되지 않았습니다. 대신 이 창에서 사용자 저장소의 포트를 직접 실행하시겠습니까? 창을 닫을 때까지 이 창이 포트를 실행하며, 그동안에는 사용자의 Tolvex 서비스를 시작할 수 없습니다.</translation>
    </message>
    <message id="tolvex-329">
        <source>Looking up the hosts of the virtual ports.</source>
        <translation>가상 포트의 호스트를 찾고 있습니다.</translation>
    </message>
</context>
</TS>
