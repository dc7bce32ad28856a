// The page's side of the C++ calls in page.h, linked into kmqt.js (emcc --js-library). The page
// script (web/page.js) puts its handlers on Module.kmqtPage before the machine starts.
mergeInto(LibraryManager.library, {
  kmqt_page_show: function (text, cursorRow, cursorCol, cursorRgb, flags) {
    Module.kmqtPage.show(UTF8ToString(text), cursorRow, cursorCol, cursorRgb >>> 0, flags);
  },

  kmqt_page_bell: function () {
    Module.kmqtPage.bell();
  },

  kmqt_page_tone: function (hz) {
    Module.kmqtPage.tone(hz);
  },

  // The machine sleeps here and the browser runs; the page's key handler or the timer wakes it.
  kmqt_page_wait__deps: ['$Asyncify'],
  kmqt_page_wait: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      var done = false;
      var timer = null;
      var finish = function () {
        if (done) return;
        done = true;
        if (timer !== null) clearTimeout(timer);
        Module.kmqtWake = null;
        wakeUp();
      };
      Module.kmqtWake = finish;
      if (ms > 0) timer = setTimeout(finish, ms);
      else Module.kmqtPage.soon(finish);  // one turn of the event loop, without a timer's delay
    });
  },

  kmqt_page_now_ms: function () {
    return performance.now();
  },

  kmqt_page_storage_get: function (key) {
    var value = null;
    try {
      value = window.localStorage.getItem(UTF8ToString(key));
    } catch (e) {
      value = null;
    }
    if (value === null) return 0;
    var n = lengthBytesUTF8(value) + 1;
    var p = _malloc(n);
    stringToUTF8(value, p, n);
    return p;
  },
  kmqt_page_storage_get__deps: ['malloc'],

  kmqt_page_storage_set: function (key, value) {
    try {
      window.localStorage.setItem(UTF8ToString(key), UTF8ToString(value));
      return 1;
    } catch (e) {
      return 0;
    }
  },

  kmqt_page_storage_remove: function (key) {
    try {
      window.localStorage.removeItem(UTF8ToString(key));
    } catch (e) {}
  },

  kmqt_page_key_wait: function (waiting, keysTaken) {
    Module.kmqtPage.keyWait(waiting !== 0, keysTaken);
  },

  kmqt_page_state: function (state, message) {
    Module.kmqtPage.state(UTF8ToString(state), UTF8ToString(message));
  },

  kmqt_page_status: function (line) {
    Module.kmqtPage.status(UTF8ToString(line));
  },
});
