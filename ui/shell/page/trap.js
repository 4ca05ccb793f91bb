// Runs before everything else: shows any uncaught error or rejected promise on a full-window
// panel. The text table is not loaded yet, so the trap carries its own texts and picks the
// language once from the raw stored state.
(function () {
  var EN = {
    err: '⚠ Application error:', hide: '(tap to hide this message)', e: 'Error: ',
    unk: 'Unknown error', line: '\nLine: ', col: ' Column: ', rej: 'Rejected promise: ',
    loaded: '1 · Page loaded', stuck: 'Loading stopped here.', send: 'Copy these lines and send them.'
  };
  var AR = {
    err: '⚠ خطأ في التطبيق:', hide: '(اضغط لإخفاء الرسالة)', e: 'خطأ: ',
    unk: 'خطأ غير معروف', line: '\nالسطر: ', col: ' العمود: ', rej: 'وعد مرفوض: ',
    loaded: '١ · الصفحة حُمّلت', stuck: 'توقّف التحميل هنا.', send: 'انسخ هذه الأسطر وأرسلها.'
  };
  var L = AR;
  try {
    var raw = window.localStorage.getItem('plankora_v4');
    var st = raw == null ? {} : JSON.parse(raw);
    if (st && st.lang === 'en') L = EN;
  } catch (e) { L = AR; }
  window.__L = L;

  function show(msg) {
    try {
      var p = document.getElementById('errBar');
      if (!p) {
        p = document.createElement('div');
        p.id = 'errBar';
        p.setAttribute('dir', L === EN ? 'ltr' : 'rtl');
        p.style.cssText = 'position:fixed;top:0;right:0;bottom:0;left:0;z-index:99999;background:#7f1d1d;color:#fff;' +
          'padding:28px 22px;font:15px Tahoma,sans-serif;direction:' + (L === EN ? 'ltr' : 'rtl') + ';' +
          'overflow:auto;white-space:pre-wrap;overflow-wrap:anywhere;line-height:2;box-sizing:border-box;margin:0';
        p.addEventListener('click', function () { p.style.display = 'none'; });
        (document.body || document.documentElement).appendChild(p);
      }
      p.style.display = 'block';
      p.textContent = L.err + '\n' + msg + '\n\n' + L.hide;
    } catch (e) {
      try { window.alert(L.e + msg); } catch (e2) { /* nothing more can be done */ }
    }
  }

  window.addEventListener('error', function (ev) {
    var m = (ev && ev.message) || L.unk;
    show(m + L.line + ((ev && ev.lineno) || '?') + L.col + ((ev && ev.colno) || '?'));
  });
  window.addEventListener('unhandledrejection', function (ev) {
    var r = ev ? ev.reason : undefined;
    var text;
    try { text = r && r.message ? r.message : String(r); } catch (e) { text = L.unk; }
    show(L.rej + text);
  });
})();
