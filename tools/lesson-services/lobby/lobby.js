// The lobby page of the local lesson services. It drives the client only
// through the bridge "tavro" and only with the accounts and the room of the
// services' fixture (window.lessonFixture, written by the build). Every
// bridge call names plain values and ends with the callback that hears the
// answer.
(function () {
  "use strict";

  var fixture = window.lessonFixture || { users: [], rooms: [] };
  var tavro = null;
  var current = null; // the signed-in fixture user

  function byId(id) { return document.getElementById(id); }

  function say(id, text) { byId(id).textContent = text || ""; }

  // The client answers an empty text when done, or a reason.
  function answered(result) {
    if (result) say("answer", result);
  }

  function pad(n) { return (n < 10 ? "0" : "") + n; }

  function formatTime(date) {
    return date.getFullYear() + "-" + pad(date.getMonth() + 1) + "-" + pad(date.getDate()) + " "
      + pad(date.getHours()) + ":" + pad(date.getMinutes()) + ":" + pad(date.getSeconds());
  }

  function userById(userId) {
    for (var i = 0; i < fixture.users.length; ++i) {
      if (fixture.users[i].userId === userId) return fixture.users[i];
    }
    return null;
  }

  function roomsOf(user) {
    return fixture.rooms.filter(function (room) {
      return room.teacher === user.userId || room.student === user.userId;
    });
  }

  // The record the client's login reads: a teacher by "teacherEmail", a
  // student by "account".
  function loginRecord(user) {
    if (user.role === 1)
      return { teacherEmail: user.userId, teacherName: user.nickName, gender: user.gender };
    return { teacherEmail: "", account: user.userId, studentName: user.nickName, gender: user.gender };
  }

  function login(user, then) {
    current = user;
    var text = JSON.stringify(loginRecord(user));
    var finished = function () {
      showCourses();
      if (then) then();
    };
    var loggedIn = function () { tavro.loginFinished(finished); };
    tavro.login(text, loggedIn);
  }

  function enterLesson(room) {
    var start = new Date();
    var end = new Date(start.getTime() + room.durationSeconds * 1000);
    var text = JSON.stringify({
      classCode: room.classCode,
      lessonNum: room.lessonNum,
      schoolId: current.schoolId,
      userRole: String(current.role),
      userId: current.userId,
      nickName: current.nickName,
      roomId: room.roomId,
      loginName: current.loginName,
      startTime: formatTime(start),
      endTime: formatTime(end),
      classDuration: room.durationSeconds
    });
    say("answer", "");
    tavro.enterRoomByJson(text, answered);
  }

  function enterMock(room) {
    var classCode = room.classCode, lessonNum = room.lessonNum, schoolId = current.schoolId;
    var userId = current.userId, nickName = current.nickName, roomId = room.roomId + "-mock";
    say("answer", "");
    tavro.createMoke(classCode, lessonNum, schoolId, userId, nickName, roomId, answered);
  }

  function enterRecording() {
    var userId = current.userId, nickName = current.nickName;
    say("answer", "");
    tavro.enterRecord(userId, nickName, answered);
  }

  function logout() {
    current = null;
    // The client loads the start page again on logout.
    tavro.logout(answered);
  }

  function button(text, className, onClick) {
    var b = document.createElement("button");
    b.className = className;
    b.textContent = text;
    b.addEventListener("click", onClick);
    return b;
  }

  function showAccounts() {
    var list = byId("accounts");
    list.textContent = "";
    fixture.users.forEach(function (user) {
      var item = document.createElement("li");
      var b = button("", "account", function () { login(user); });
      b.innerHTML = "<span class=\"role\"></span><span class=\"name\"></span><span class=\"id\"></span>";
      b.querySelector(".role").textContent = user.role === 1 ? "老师" : "学生";
      b.querySelector(".name").textContent = user.nickName;
      b.querySelector(".id").textContent = user.userId;
      item.appendChild(b);
      list.appendChild(item);
    });
  }

  function showCourses() {
    byId("login").classList.add("hidden");
    byId("courses").classList.remove("hidden");
    say("who", current.nickName + " (" + current.userId + ")");
    var list = byId("lessons");
    list.textContent = "";
    roomsOf(current).forEach(function (room) {
      var item = document.createElement("li");
      var text = document.createElement("div");
      text.innerHTML = "<div class=\"title\"></div><div class=\"when\"></div>";
      text.querySelector(".title").textContent = room.className + " · 第" + room.lessonNum + "课";
      text.querySelector(".when").textContent = "房间 " + room.roomId + " · " + Math.round(room.durationSeconds / 60) + " 分钟";
      item.appendChild(text);
      var actions = document.createElement("div");
      if (current.role === 1) {
        actions.appendChild(button("录制课程", "action plain", enterRecording));
        actions.appendChild(button("模拟课堂", "action plain", function () { enterMock(room); }));
      }
      actions.appendChild(button("进入课堂", "action", function () { enterLesson(room); }));
      item.appendChild(actions);
      list.appendChild(item);
    });
  }

  // A staged client logs in and enters its lesson by itself, once per run of
  // the client: the start page loads again after logout and after a lesson.
  function startByItself() {
    var start = window.lessonStart;
    if (!start || sessionStorage.getItem("lessonStartDone")) return;
    var user = userById(start.account);
    if (!user) {
      say("notice", "start.js names an unknown account: " + start.account);
      return;
    }
    sessionStorage.setItem("lessonStartDone", "1");
    login(user, function () {
      var rooms = roomsOf(user);
      if (start.enter === "lesson" && rooms.length > 0) enterLesson(rooms[0]);
    });
  }

  window.addEventListener("load", function () {
    byId("logout").addEventListener("click", logout);
    if (typeof qt === "undefined" || !qt.webChannelTransport) {
      say("notice", "这个页面需要在 Orbi 客户端中打开。");
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      tavro = channel.objects.tavro;
      if (!tavro) {
        say("notice", "客户端没有提供 tavro。");
        return;
      }
      var shown = function (version) { say("version", "Orbi " + version); };
      tavro.version(shown);
      showAccounts();
      startByItself();
    });
  });
}());
