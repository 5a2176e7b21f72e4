<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ui::UpgradeDialogNew</name>
    <message>
        <source>Updating</source>
        <translation>正在更新</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Canceling</source>
        <translation>正在取消</translation>
    </message>
    <message>
        <source>Incremental Update Failed</source>
        <translation>遇到了小问题，请不要关闭，耐心等待哦...</translation>
    </message>
    <message>
        <source>Update Success</source>
        <translation>恭喜您，已更新成功</translation>
    </message>
    <message>
        <source>Update Failed</source>
        <translation>非常遗憾，更新失败</translation>
    </message>
    <message>
        <source>Cancel Success</source>
        <translation>取消成功</translation>
    </message>
    <message>
        <source>Cancel Failed</source>
        <translation>取消失败</translation>
    </message>
    <message>
        <source>Open Client Program</source>
        <translation>打开客户端</translation>
    </message>
    <message>
        <source>Manual Update</source>
        <translation>手动更新</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>ui::CheckUpdateDialog</name>
    <message>
        <source>New Version</source>
        <translation>检测到新版本</translation>
    </message>
    <message>
        <source>No Need Update</source>
        <translation>恭喜您，当前为最新版本</translation>
    </message>
    <message>
        <source>Update Now</source>
        <translation>立即更新</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>ui::UpgradeDialog</name>
    <message>
        <source>Updating</source>
        <translation>正在更新</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Canceling</source>
        <translation>正在取消</translation>
    </message>
    <message>
        <source>Update Success</source>
        <translation>恭喜您，已更新成功</translation>
    </message>
    <message>
        <source>Update Failed</source>
        <translation>非常遗憾，更新失败</translation>
    </message>
    <message>
        <source>Cancel Success</source>
        <translation>取消成功</translation>
    </message>
    <message>
        <source>Cancel Failed</source>
        <translation>取消失败</translation>
    </message>
    <message>
        <source>Open Client Program</source>
        <translation>打开客户端</translation>
    </message>
    <message>
        <source>Manual Update</source>
        <translation>手动更新</translation>
    </message>
    <message>
        <source>Reinstall</source>
        <translation>重新安装</translation>
    </message>
</context>
</TS>
