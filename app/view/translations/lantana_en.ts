<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Lantana</name>
    <message>
        <source>Lantana 工作室</source>
        <translation>Lantana Studio</translation>
    </message>
    <message>
        <source>系统参数设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>软件版本信息</source>
        <translation>About</translation>
    </message>
    <message>
        <source>网站参数设置</source>
        <translation>Web site</translation>
    </message>
    <message>
        <source>网站目录：</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>端口：</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>显示网页标题信息</source>
        <translation>Log headers</translation>
    </message>
    <message>
        <source>默认首页：</source>
        <translation>Index page:</translation>
    </message>
    <message>
        <source>在线人数：</source>
        <translation>Visitors:</translation>
    </message>
    <message>
        <source>启动Web服务</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止Web服务</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>清除Log</source>
        <translation>Clear log</translation>
    </message>
    <message>
        <source>域名参数设置</source>
        <translation>Free domain</translation>
    </message>
    <message>
        <source>域名后缀：</source>
        <translation>Suffix:</translation>
    </message>
    <message>
        <source>免费域名：</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>修改口令：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>当前本机IP地址：</source>
        <translation>Current IP address:</translation>
    </message>
    <message>
        <source>点此申请：http://www.lantana-free.invalid/signup</source>
        <translation>Sign up here: http://www.lantana-free.invalid/signup</translation>
    </message>
    <message>
        <source>邮件参数设置</source>
        <translation>Mail</translation>
    </message>
    <message>
        <source>DNS：</source>
        <translation>DNS:</translation>
    </message>
    <message>
        <source>Email：</source>
        <translation>Email:</translation>
    </message>
    <message>
        <source>登录桌面时自动运行</source>
        <translation>Start at login</translation>
    </message>
    <message>
        <source>启动后最小化</source>
        <translation>Start minimized</translation>
    </message>
    <message>
        <source>点此访问网站</source>
        <translation>Visit the site</translation>
    </message>
    <message>
        <source>网站地址：</source>
        <translation>Site addresses:</translation>
    </message>
    <message>
        <source>主页：www.lantana.invalid</source>
        <translation>Home: www.lantana.invalid</translation>
    </message>
    <message>
        <source>下载：download.lantana.invalid</source>
        <translation>Download: download.lantana.invalid</translation>
    </message>
    <message>
        <source>论坛：forum.lantana.invalid</source>
        <translation>Forum: forum.lantana.invalid</translation>
    </message>
    <message>
        <source>邮件：studio@lantana.invalid</source>
        <translation>Mail: studio@lantana.invalid</translation>
    </message>
    <message>
        <source>免费域名：www.lantana-free.invalid</source>
        <translation>Free domain: www.lantana-free.invalid</translation>
    </message>
    <message>
        <source>显示主窗口(&amp;X)</source>
        <translation>Show the window (&amp;X)</translation>
    </message>
    <message>
        <source>最小化显示(&amp;M)</source>
        <translation>&amp;Minimize to the tray</translation>
    </message>
    <message>
        <source>启动Web服务(&amp;S)</source>
        <translation>&amp;Start the web server</translation>
    </message>
    <message>
        <source>停止Web服务(&amp;T)</source>
        <translation>S&amp;top the web server</translation>
    </message>
    <message>
        <source>访问软件主页(V)</source>
        <translation>Visit the home page (V)</translation>
    </message>
    <message>
        <source>退出(&amp;Exit)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>Lantana V1.0 使用说明</source>
        <translation>Lantana V1.0 user guide</translation>
    </message>
    <message>
        <source>一、个人网站</source>
        <translation>1. Your own web site</translation>
    </message>
    <message>
        <source>本程序把您的电脑变成一台网站服务器。</source>
        <translation>This program makes your PC a web server.</translation>
    </message>
    <message>
        <source>在“网站目录”中选择要发布的文件夹，</source>
        <translation>Choose the folder to publish under "Folder",</translation>
    </message>
    <message>
        <source>在“默认首页”中填写首页的文件名，</source>
        <translation>type the file name of the index page under</translation>
    </message>
    <message>
        <source>然后按“启动Web服务”。服务器在端口80</source>
        <translation>"Index page" and press "Start". The server</translation>
    </message>
    <message>
        <source>（可在“端口”中修改）上发布这个文件夹，</source>
        <translation>publishes the folder on port 80 (change it under</translation>
    </message>
    <message>
        <source>任何知道本机地址的人都能用浏览器访问。</source>
        <translation>"Port"); anyone who knows this PC's address can visit it with a browser.</translation>
    </message>
    <message>
        <source>“在线人数”是当前连接的访客数，下方的</source>
        <translation>"Visitors" counts the visitors connected now; the</translation>
    </message>
    <message>
        <source>日志记录每一个访问请求。</source>
        <translation>log below records every request.</translation>
    </message>
    <message>
        <source>二、免费域名</source>
        <translation>2. A free domain name</translation>
    </message>
    <message>
        <source>拨号或宽带上网时，每次连接的IP地址都</source>
        <translation>On a dial-up or broadband line the IP address</translation>
    </message>
    <message>
        <source>不一样。本程序随时跟踪连接的建立和断开，</source>
        <translation>changes with every connection. The program follows</translation>
    </message>
    <message>
        <source>连接一建立就读出新的本机IP地址，并提交</source>
        <translation>the connection coming up and going down, reads the new</translation>
    </message>
    <message>
        <source>给免费域名服务，让您的免费域名始终指向</source>
        <translation>address as soon as it is up and sends it to the free-domain</translation>
    </message>
    <message>
        <source>这台电脑，访客只需记住一个域名。</source>
        <translation>service, so that your free domain name always points at this PC and visitors keep one name.</translation>
    </message>
    <message>
        <source>请在“域名参数设置”中填写免费域名、</source>
        <translation>Fill in the name, the suffix and the password</translation>
    </message>
    <message>
        <source>域名后缀和修改口令。</source>
        <translation>under "Free domain".</translation>
    </message>
    <message>
        <source>三、访客留言与订单</source>
        <translation>3. Visitors' messages and orders</translation>
    </message>
    <message>
        <source>网页上的表单提交给程序内置的表单处理</source>
        <translation>A form of the site posts to the program's own form action</translation>
    </message>
    <message>
        <source>（/cgi-bin/cgifrm.exe）。每份提交连同</source>
        <translation>(/cgi-bin/cgifrm.exe). Each submission is stored, with the</translation>
    </message>
    <message>
        <source>访客的IP地址，保存在程序所在文件夹中</source>
        <translation>visitor's IP address, in the program's folder, in a file</translation>
    </message>
    <message>
        <source>以日期和时间命名的文件里，例如</source>
        <translation>named by date and time, such as</translation>
    </message>
    <message>
        <source>20240101120000.txt。填写了DNS服务器和</source>
        <translation>20240101120000.txt. With the DNS server and your email</translation>
    </message>
    <message>
        <source>您的Email信箱后，程序还用自带的SMTP</source>
        <translation>address filled in, the program also mails a copy of each</translation>
    </message>
    <message>
        <source>发信程序把每份提交的副本寄到您的信箱。</source>
        <translation>submission to your mailbox with its own SMTP sender.</translation>
    </message>
    <message>
        <source>日志下方的“设置…”打开其余的设置（发信服务器、</source>
        <translation>The Settings… button under the log opens the other settings (mail relay,</translation>
    </message>
    <message>
        <source>地址更新、HTTPS、路由器、连接、访问日志），</source>
        <translation>address updates, HTTPS, router, connections, access log);</translation>
    </message>
    <message>
        <source>按“确定”后立即生效。所有设置在关闭程序时保存。</source>
        <translation>OK applies them at once. All settings are saved when the program closes.</translation>
    </message>
    <message>
        <source>发信</source>
        <translation>Relay</translation>
    </message>
    <message>
        <source>发信服务器设置</source>
        <translation>Outgoing mail server</translation>
    </message>
    <message>
        <source>发信服务器：</source>
        <translation>Server:</translation>
    </message>
    <message>
        <source>留空：直接发往收信域名的邮件交换器</source>
        <translation>Empty: straight to the mail exchanger of the owner&apos;s domain</translation>
    </message>
    <message>
        <source>加密方式：</source>
        <translation>TLS:</translation>
    </message>
    <message>
        <source>用户名：</source>
        <translation>User:</translation>
    </message>
    <message>
        <source>口令：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>信任证书：</source>
        <translation>CA file:</translation>
    </message>
    <message>
        <source>PEM 文件，留空：只信任系统证书</source>
        <translation>PEM file; empty: the system&apos;s certificates only</translation>
    </message>
    <message>
        <source>最近一次：</source>
        <translation>Last copy:</translation>
    </message>
    <message>
        <source>Lantana V1.0 个人网站服务器</source>
        <translation>Lantana V1.0 personal web server</translation>
    </message>
    <message>
        <source>点击访问软件主页</source>
        <translation>Click to visit the home page</translation>
    </message>
    <message>
        <source>设置…</source>
        <translation>Settings…</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>…</source>
        <translation>…</translation>
    </message>
    <message>
        <source>选择文件夹</source>
        <translation>Choose a folder</translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation>Choose a file</translation>
    </message>
    <message>
        <source>发信服务器</source>
        <translation>Mail relay</translation>
    </message>
    <message>
        <source>发送测试邮件</source>
        <translation>Send a test copy</translation>
    </message>
    <message>
        <source>地址更新</source>
        <translation>Address updates</translation>
    </message>
    <message>
        <source>更新地址：</source>
        <translation>Update URL:</translation>
    </message>
    <message>
        <source>动态域名服务的 https:// 更新地址，留空：不更新</source>
        <translation>The dynamic DNS service&apos;s https:// update address; empty: no updates</translation>
    </message>
    <message>
        <source>域名：</source>
        <translation>Host names:</translation>
    </message>
    <message>
        <source>多个域名用逗号分开</source>
        <translation>Several names: separate them with commas</translation>
    </message>
    <message>
        <source>查询地址：</source>
        <translation>Address check:</translation>
    </message>
    <message>
        <source>告知公网地址的 https:// 网页，留空：用默认路由的地址</source>
        <translation>An https:// page that tells the public address; empty: the default route&apos;s address</translation>
    </message>
    <message>
        <source>立即更新</source>
        <translation>Update now</translation>
    </message>
    <message>
        <source>HTTPS</source>
        <translation>HTTPS</translation>
    </message>
    <message>
        <source>HTTPS端口：</source>
        <translation>HTTPS port:</translation>
    </message>
    <message>
        <source>0：不开 HTTPS；留空：自动证书用 443，否则不开</source>
        <translation>0: no HTTPS; empty: 443 with managed certificates, else none</translation>
    </message>
    <message>
        <source>证书文件：</source>
        <translation>Certificate:</translation>
    </message>
    <message>
        <source>私钥文件：</source>
        <translation>Key file:</translation>
    </message>
    <message>
        <source>自动申请和更新证书（ACME）</source>
        <translation>Get and renew certificates (ACME)</translation>
    </message>
    <message>
        <source>证书机构：</source>
        <translation>Authority:</translation>
    </message>
    <message>
        <source>联系邮箱：</source>
        <translation>Contact:</translation>
    </message>
    <message>
        <source>证书域名：</source>
        <translation>Names:</translation>
    </message>
    <message>
        <source>多个域名用逗号分开，留空：用地址更新的域名</source>
        <translation>Separate names with commas; empty: the address updates&apos; names</translation>
    </message>
    <message>
        <source>检查证书</source>
        <translation>Check certificate</translation>
    </message>
    <message>
        <source>路由器</source>
        <translation>Router</translation>
    </message>
    <message>
        <source>请路由器把端口 80 和 443 转发到本机</source>
        <translation>Ask the router to forward ports 80 and 443 to this PC</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connections</translation>
    </message>
    <message>
        <source>超时（秒）：</source>
        <translation>Time limit (s):</translation>
    </message>
    <message>
        <source>连接多久没有进展就断开，0：不限时</source>
        <translation>A connection without progress for this long is closed; 0: no limit</translation>
    </message>
    <message>
        <source>普通端口也保持连接（一个连接多个请求）</source>
        <translation>Keep connections open on the plain port too (several requests each)</translation>
    </message>
    <message>
        <source>没有默认首页的文件夹列出其中的文件</source>
        <translation>List the files of a folder that has no index page</translation>
    </message>
    <message>
        <source>访问日志</source>
        <translation>Access log</translation>
    </message>
    <message>
        <source>把每个请求写入访问日志</source>
        <translation>Write every request to an access log</translation>
    </message>
    <message>
        <source>日志文件：</source>
        <translation>Log file:</translation>
    </message>
    <message>
        <source>只写文件名：放在程序的状态文件夹里</source>
        <translation>A bare file name lies in the program&apos;s state folder</translation>
    </message>
    <message>
        <source>打开所在文件夹</source>
        <translation>Open its folder</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
</TS>
