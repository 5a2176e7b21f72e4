// Every reader of server text: no input may crash one or let an exception out.
#include "v3/entity/api/useraddresbean.h"
#include "v3/entity/signalbodies.h"
#include "v3/entity/statusbeans.h"
#include "v3/entity/streambean.h"

#include "vqmediasdk/stream.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    zorvi::readServerListReply(text);
    zorvi::readSignalSession(text);
    zorvi::readPackageIndex(text);
    zorvi::readUserRecord(text);
    zorvi::readUserOutRecord(text);
    zorvi::readSessionId(text);
    zorvi::readMemberCount(text);
    zorvi::readChat(text);
    zorvi::readPkgFrame(text);
    zorvi::rpcFromPrivate(zorvi::readRpc(text));
    std::list<zorvi::UserRecord> users;
    zorvi::readUserList(text, users);
    zorvi::StatusAddBean::read(text);
    zorvi::StatusDeleteBean::read(text);
    zorvi::StatusUpdateBean::read(text);
    const zorvi::StreamBean bean(text, "", "id");
    const zorvi::Stream fromBean = bean.toStream();
    fromBean.getJson();
    zorvi::StreamBean::rolesBefore(bean, zorvi::StreamBean(text, "s", ""));
    zorvi::readMediaIds(text);
    zorvi::UserAddResBean reply(text);
    zorvi::User user;
    user.setUser_extend(text);
    user.getUserExtendJson();
    user.setPrivilege(text);
    zorvi::Stream stream;
    stream.setStreamInfo(text);
    return 0;
}
