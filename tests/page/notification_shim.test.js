'use strict';
// The notification and badge shim of the event script: the replaced Notification,
// tags, the live limit, clicks (reported by the host or inferred from a regained
// focus), the automatic and the page-managed badge, and the Badging API.
//
// fixtures/notifications/probe.js freezes and moves Date.now (the shim's clock),
// sets document.hasFocus and dispatches the window's focus event, which is what the
// engine does when the user returns to the window.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { describeEngines } = require('./lib/harness');

const PROBE = fs.readFileSync(path.join(__dirname, 'fixtures', 'notifications', 'probe.js'), 'utf8');
const PAGE = '/notifications/page.html';
const SHOWN = { nativeClick: false, suppressed: false };

describeEngines('notification shim', (h) => {
  const open = (options = {}) => h.open({ path: PAGE, extraScripts: [{ source: PROBE }], ...options });
  const count = (page, cmd) => page.invokes(cmd).length;
  const sendParams = (page) => page.invokes('send_notification').map((r) => r.args.params);

  test('the site sees a granted Notification whose fields follow the options', async () => {
    const page = await open();
    const seen = await page.eval(async () => {
      const N = window.Notification;
      const callbackGot = [];
      const requested = await N.requestPermission((p) => callbackGot.push(p));
      const plain = new N(undefined);
      const full = new N(42, {
        body: 7, tag: 't', data: { a: 1 }, dir: 'rtl', lang: 'de', silent: true,
        requireInteraction: true, timestamp: 5, icon: '/icon.png'
      });
      const nulls = new N('n', { body: null, icon: '', silent: null, data: null, dir: null, timestamp: null });
      const remote = new N('r', { icon: '//cdn.example/i.png' });
      const absolute = new N('a', { icon: 'https://cdn.example/i.png' });
      const fields = (n) => ({
        title: n.title, body: n.body, tag: n.tag, data: n.data, dir: n.dir, lang: n.lang, silent: n.silent,
        requireInteraction: n.requireInteraction, timestamp: n.timestamp, icon: n.icon
      });
      const result = {
        name: N.name, permission: N.permission, requested, callbackGot,
        permissionEnumerable: Object.keys(N).includes('permission'),
        plain: fields(plain), full: fields(full), nulls: fields(nulls), remoteIcon: remote.icon, absoluteIcon: absolute.icon,
        ownKeys: Object.keys(full).sort(), hiddenId: typeof full._id, onclick: plain.onclick,
        isEventTarget: plain instanceof EventTarget, now: Date.now(),
        ids: [plain._id, full._id, nulls._id]
      };
      N.permission = 'denied';
      result.assigned = [N.permission, await N.requestPermission()];
      return result;
    });
    assert.equal(seen.name, 'TarnNotification');
    assert.deepEqual([seen.permission, seen.requested, seen.callbackGot], ['granted', 'granted', ['granted']]);
    assert.deepEqual(seen.assigned, ['denied', 'denied']);
    assert.equal(seen.permissionEnumerable, true);
    assert.equal(seen.isEventTarget, true);
    assert.equal(seen.onclick, null);
    assert.ok(Math.abs(seen.plain.timestamp - seen.now) < 10000, 'timestamp defaults to now');
    assert.deepEqual({ ...seen.plain, timestamp: 0 }, {
      title: '', body: '', tag: '', data: null, dir: 'auto', lang: '', silent: false,
      requireInteraction: false, timestamp: 0, icon: ''
    });
    assert.deepEqual(seen.full, {
      title: '42', body: '7', tag: 't', data: { a: 1 }, dir: 'rtl', lang: 'de', silent: true,
      requireInteraction: true, timestamp: 5, icon: h.origin + '/icon.png'
    });
    assert.deepEqual([seen.nulls.body, seen.nulls.icon, seen.nulls.silent, seen.nulls.data, seen.nulls.dir, typeof seen.nulls.timestamp],
      ['', '', false, null, 'auto', 'number']);
    assert.equal(seen.remoteIcon, 'http://cdn.example/i.png');
    assert.equal(seen.absoluteIcon, 'https://cdn.example/i.png');
    assert.deepEqual(seen.ownKeys, ['body', 'data', 'dir', 'icon', 'lang', 'requireInteraction', 'silent', 'tag', 'timestamp', 'title']);
    assert.equal(seen.hiddenId, 'string');
    seen.ids.forEach((id, i) => assert.match(id, new RegExp(`^tarn-${i + 1}-[0-9a-z]{1,8}$`)));

    await page.until(() => count(page, 'send_notification') === 5);
    assert.deepEqual(sendParams(page).slice(0, 3), [
      { id: seen.ids[0], title: '', body: '', icon: '', silent: false },
      { id: seen.ids[1], title: '42', body: '7', icon: h.origin + '/icon.png', silent: true },
      { id: seen.ids[2], title: 'n', body: '', icon: '', silent: false }
    ]);

    // A new document starts over.
    await page.reload();
    const again = await page.eval(() => new Notification('x')._id);
    assert.match(again, /^tarn-1-/);
  });

  test('without the page bridge the engine keeps its own APIs', async () => {
    const page = await open({ bridge: false });
    const seen = await page.eval(() => ({
      name: typeof Notification === 'function' ? Notification.name : null,
      click: typeof window.__tarnNotificationClick,
      ownBadge: Object.prototype.hasOwnProperty.call(navigator, 'setAppBadge')
    }));
    assert.notEqual(seen.name, 'TarnNotification');
    assert.equal(seen.click, 'undefined');
    assert.equal(seen.ownBadge, false);
  });

  test('handler properties and a click the host reports', async () => {
    const page = await open({ replies: { send_notification: { resolve: { nativeClick: true, suppressed: false } } } });
    const id = await page.eval(async () => {
      __probe.background();
      window.calls = [];
      __probe.raise('a', 'Message');
      const n = __probe.byName.a;
      window.f = (e) => calls.push('onclick:' + (e.target === n) + ':' + e.type);
      n.onclick = f;
      n.addEventListener('click', (e) => calls.push('listener:' + (e.target === n)));
      await __probe.until('a:show');
      // The host reports clicks itself: the return to the window is not one.
      __probe.regainFocus();
      return n._id;
    });
    assert.deepEqual(await page.eval(() => calls), []);
    // What the host evaluates in the page when the desktop reports the click.
    await page.eval((notificationId) => { window.__tarnNotificationClick(notificationId); }, id);
    assert.deepEqual(await page.eval(() => calls), ['onclick:true:click', 'listener:true']);

    const later = await page.eval((notificationId) => {
      const n = __probe.byName.a;
      calls.length = 0;
      const read = n.onclick === f;
      n.onclick = () => calls.push('replacement');
      __tarnNotificationClick(notificationId);
      n.onclick = 'not a function';
      const cleared = n.onclick;
      __tarnNotificationClick(notificationId);
      __tarnNotificationClick('tarn-99-unknown');
      n.close();
      __tarnNotificationClick(notificationId);
      return { read, cleared, calls };
    }, id);
    assert.deepEqual(later, { read: true, cleared: null, calls: ['listener:true', 'replacement', 'listener:true'] });
  });

  test('a same tag replaces the earlier notification; other tags and untagged ones stay', async () => {
    const page = await open();
    const r = await page.eval(async () => {
      const a = __probe.raise('a', 'A', { tag: 'chat' });
      await __probe.until('a:show');
      const b = __probe.raise('b', 'B', { tag: 'chat' });
      const rightAfter = __probe.events();
      const c = __probe.raise('c', 'C', { tag: 'other' });
      const d = __probe.raise('d', 'D');
      const e = __probe.raise('e', 'E');
      await __probe.until('a:close', 'b:show', 'c:show', 'd:show', 'e:show');
      __tarnNotificationClick(a);
      __tarnNotificationClick(b);
      return { ids: { a, b, c, d, e }, rightAfter, log: __probe.events() };
    });
    // The close event comes in a later task, not inside the replacing constructor.
    assert.deepEqual(r.rightAfter, ['a:show']);
    assert.deepEqual(r.log.filter((x) => x.startsWith('a:')), ['a:show', 'a:close']);
    assert.ok(r.log.includes('b:click'));
    const order = page.invokes().filter((x) => /_notification$/.test(x.cmd))
      .map((x) => `${x.cmd === 'send_notification' ? 'send' : 'close'} ${x.cmd === 'send_notification' ? x.args.params.id : x.args.id}`);
    const { a, b, c, d, e } = r.ids;
    assert.deepEqual(order, [`send ${a}`, `close ${a}`, `send ${b}`, `send ${c}`, `send ${d}`, `send ${e}`]);
  });

  test('closed before the host answered: withdrawn again after the answer, no show', async () => {
    const page = await open({ replies: { send_notification: { pending: true } } });
    const id = await page.eval(() => {
      const notificationId = __probe.raise('a', 'A');
      __probe.byName.a.close();
      __probe.byName.a.close();
      return notificationId;
    });
    await page.settle();
    assert.deepEqual(page.invokes('close_notification').map((x) => x.args), [{ id }]);
    await page.eval((shown) => __tarnTestBridge.settle(0, { resolve: shown }), SHOWN);
    await page.until(() => count(page, 'close_notification') === 2);
    await page.settle();
    assert.deepEqual(page.invokes('close_notification').map((x) => x.args), [{ id }, { id }]);
    assert.deepEqual(await page.eval(() => __probe.events()), ['a:close']);
    assert.equal(count(page, 'increment_dock_badge'), 0);
  });

  test('failed commands: an error event for a failed send, a warning for a failed withdrawal', async () => {
    const page = await open({ replies: { send_notification: { pending: true }, close_notification: { reject: 'Notification id must be 1-64 characters' } } });
    const ids = await page.eval(() => {
      const a = __probe.raise('a', 'A');
      const b = __probe.raise('b', 'B');
      __probe.byName.a.close();
      return { a, b };
    });
    await page.until(() => page.console('warn').length === 1);
    assert.equal(page.console('warn')[0].text, '[Tarn] Failed to withdraw notification: Notification id must be 1-64 characters');
    const log = await page.eval(async (notificationId) => {
      __tarnTestBridge.settle(0, { reject: 'Failed to show notification: no server' }); // a's (already closed)
      __tarnTestBridge.settle(0, { reject: 'Failed to show notification: no server' }); // b's
      await __probe.until('b:error');
      await new Promise((r) => setTimeout(r, 50));
      __tarnNotificationClick(notificationId);
      return __probe.events();
    }, ids.b);
    assert.deepEqual(log, ['a:close', 'b:error']);
    assert.deepEqual(page.invokes('close_notification').map((x) => x.args), [{ id: ids.a }]);
    assert.equal(page.console('warn').length, 1);
    assert.deepEqual(page.console('error'), []);
    assert.equal(count(page, 'increment_dock_badge'), 0);
  });

  // Steps: bg (the window loses focus), raise names (one task; waits for their show
  // unless the case answers the sends itself), answer i (the host answers the i-th send
  // still waiting), advance ms, key (real key press), click (real click), scriptClick (a
  // click made by script), close name, focus (the window regains focus).
  const FOCUS_CASES = [
    ['back 30 s after a background notification', 'bg; raise a; advance 30000; focus', ['a']],
    ['back exactly 60 s after', 'bg; raise a; advance 60000; focus', ['a']],
    ['back 61 s after', 'bg; raise a; advance 61000; focus', []],
    ['a key press before the return', 'bg; raise a; key; advance 1000; focus', []],
    ['a click before the return', 'bg; raise a; click; focus', []],
    ['a script-made click before the return', 'bg; raise a; scriptClick; focus', []],
    ['raised while the window had focus', 'raise a; bg; focus', []],
    ['two background notifications', 'bg; raise a b; advance 1000; focus', ['b']],
    ['their answers in reverse order', 'bg; raise a b; answer 1; answer 0; focus', ['b']],
    ['a newer one still unanswered', 'bg; raise a; answer 0; raise b; focus', []],
    ['a later notification in its own task', 'bg; raise a; raise b; focus', ['b']],
    ['the notification was closed', 'bg; raise a; close a; focus', []],
    ['a second return', 'bg; raise a; focus; bg; focus', ['a']]
  ];

  test('a return to the window clicks the newest unread background notification within 60 s', async () => {
    for (const [name, script, expected] of FOCUS_CASES) {
      const held = / answer /.test(` ${script} `);
      const page = await open(held ? { replies: { send_notification: { pending: true } } } : {});
      await page.eval(() => __probe.freeze());
      let focuses = 0;
      for (const step of script.split('; ')) {
        const [op, ...args] = step.split(' ');
        if (op === 'bg') await page.eval(() => __probe.background());
        else if (op === 'raise') {
          await page.eval(async (names, wait) => {
            names.forEach((n) => __probe.raise(n, 'Message ' + n));
            if (wait) await __probe.until(...names.map((n) => n + ':show'));
          }, args, !held);
        } else if (op === 'answer') {
          await page.eval(async (index, shown) => {
            __tarnTestBridge.settle(index, { resolve: shown });
            await new Promise((r) => setTimeout(r, 0));
          }, Number(args[0]), SHOWN);
        } else if (op === 'advance') await page.eval((ms) => __probe.advance(ms), Number(args[0]));
        else if (op === 'key') await page.press('k');
        else if (op === 'click') await page.click('#button');
        else if (op === 'scriptClick') await page.eval(() => document.getElementById('button').click());
        else if (op === 'close') await page.eval((n) => __probe.byName[n].close(), args[0]);
        else if (op === 'focus') { focuses += 1; await page.eval(() => __probe.regainFocus()); }
        else throw new Error(`unknown step ${step}`);
      }
      await page.settle();
      const result = await page.eval(() => ({ log: __probe.events(), focusEvents: __probe.focusEvents() }));
      // A focus the engine raised on its own would make this case prove nothing.
      assert.equal(result.focusEvents, focuses, `${name}: focus events`);
      const clicked = result.log.filter((x) => x.endsWith(':click')).map((x) => x.split(':')[0]);
      assert.deepEqual(clicked, expected, name);
      await page.close();
    }
  });

  test('interactions clear the automatic badge; reading while it arrives leaves it unset', async () => {
    const page = await open();
    await page.eval(async () => {
      __probe.raise('a', 'A');
      __probe.raise('b', 'B');
      await __probe.until('a:show', 'b:show');
    });
    await page.until(() => count(page, 'increment_dock_badge') === 2);
    for (const [kind, act] of [
      ['key', () => page.press('k')],
      ['click', () => page.click('#button')],
      ['script click', () => page.eval(() => document.body.click())]
    ]) {
      const before = count(page, 'clear_dock_badge');
      await act();
      await page.until(() => count(page, 'clear_dock_badge') === before + 1, { what: `${kind} clears` });
      await act(); // the badge is already off
      await page.settle();
      assert.equal(count(page, 'clear_dock_badge'), before + 1, `${kind}: one clear`);
      await page.eval(async (n) => { __probe.raise(n, n); await __probe.until(n + ':show'); }, kind);
    }
    assert.equal(count(page, 'increment_dock_badge'), 5);

    // The user types while the host shows the notification: neither counted nor a candidate.
    const typing = await open({ replies: { send_notification: { pending: true } } });
    await typing.eval(() => { __probe.background(); __probe.raise('a', 'A'); });
    await typing.click('#field');
    await typing.press('k');
    const log = await typing.eval(async (shown) => {
      __tarnTestBridge.settle(0, { resolve: shown });
      await __probe.until('a:show');
      __probe.regainFocus();
      return __probe.events();
    }, SHOWN);
    await typing.settle();
    assert.deepEqual(log, ['a:show']);
    assert.equal(count(typing, 'increment_dock_badge'), 0);
    await typing.press('k');
    await typing.settle();
    assert.equal(count(typing, 'clear_dock_badge'), 0);
  });

  test('a page-managed badge is left alone by notifications and interactions', async () => {
    const page = await open();
    const raise = (n) => page.eval(async (name) => { __probe.raise(name, name); await __probe.until(name + ':show'); }, n);
    const counts = () => [count(page, 'increment_dock_badge'), count(page, 'clear_dock_badge')];

    await page.eval(() => navigator.setAppBadge(2));
    await raise('a');
    await page.press('k');
    await page.settle();
    assert.deepEqual(counts(), [0, 0]);

    await page.eval(() => navigator.clearAppBadge());
    await raise('b');
    await page.press('k');
    await page.until(() => count(page, 'clear_dock_badge') === 2);
    assert.deepEqual(counts(), [1, 2]);

    await page.eval(() => navigator.setAppBadge());
    await raise('c');
    await page.press('k');
    await page.settle();
    assert.deepEqual(counts(), [1, 2]);

    await page.eval(() => navigator.setAppBadge(0));
    await raise('d');
    await page.press('k');
    await page.until(() => count(page, 'clear_dock_badge') === 4);
    assert.deepEqual(counts(), [2, 4]);
    assert.deepEqual(page.invokes().filter((x) => /dock_badge/.test(x.cmd)).map((x) => x.cmd), [
      'set_dock_badge', 'clear_dock_badge', 'increment_dock_badge', 'clear_dock_badge',
      'set_dock_badge_label', 'clear_dock_badge', 'increment_dock_badge', 'clear_dock_badge'
    ]);
  });

  test('a notification another window already showed: forgotten, but the next interaction clears the badge', async () => {
    for (const managed of [false, true]) {
      const page = await open({ replies: { send_notification: { resolve: { nativeClick: false, suppressed: true } } } });
      if (managed) await page.eval(() => navigator.setAppBadge(4));
      const id = await page.eval(() => { __probe.background(); return __probe.raise('a', 'A'); });
      await page.waitForInvoke('send_notification');
      await page.settle();
      await page.eval((notificationId) => { __tarnNotificationClick(notificationId); __probe.regainFocus(); }, id);
      await page.press('k');
      await page.settle();
      assert.deepEqual(await page.eval(() => __probe.events()), [], `managed ${managed}`);
      assert.equal(count(page, 'increment_dock_badge'), 0);
      assert.equal(count(page, 'clear_dock_badge'), managed ? 0 : 1, `managed ${managed}`);
      await page.close();
    }
  });

  test('setAppBadge normalises the count and rejects what is not a finite number', async () => {
    const page = await open({ replies: { clear_dock_badge: { reject: 'Main window not found' } } });
    const results = await page.eval(async () => {
      const cases = [
        ['3.7', 3.7], ['250000', 250000], ['1', 1], ['0', 0], ['-2', -2], ['0.5', 0.5], ['none', undefined],
        ['"5"', '5'], ['NaN', NaN], ['Infinity', Infinity], ['null', null], ['object', {}]
      ];
      const out = [];
      for (const [label, value] of cases) {
        const outcome = value === undefined ? navigator.setAppBadge() : navigator.setAppBadge(value);
        try {
          out.push([label, `resolved ${await outcome}`]);
        } catch (error) {
          out.push([label, `${error.constructor.name}: ${error.message}`]);
        }
      }
      out.push(['clearAppBadge', `resolved ${await navigator.clearAppBadge()}`]);
      return out;
    });
    const TYPE_ERROR = 'TypeError: Badge count must be a finite number.';
    const OK = 'resolved undefined';
    assert.deepEqual(results, [
      ['3.7', OK], ['250000', OK], ['1', OK], ['0', OK], ['-2', OK], ['0.5', OK], ['none', OK],
      ['"5"', TYPE_ERROR], ['NaN', TYPE_ERROR], ['Infinity', TYPE_ERROR], ['null', TYPE_ERROR], ['object', TYPE_ERROR],
      ['clearAppBadge', OK]
    ]);
    await page.settle();
    assert.deepEqual(page.invokes().filter((x) => /dock_badge/.test(x.cmd)).map((x) => [x.cmd, x.args]), [
      ['set_dock_badge', { count: 3 }], ['set_dock_badge', { count: 99999 }], ['set_dock_badge', { count: 1 }],
      ['clear_dock_badge', null], ['clear_dock_badge', null], ['clear_dock_badge', null],
      ['set_dock_badge_label', { label: '\u2022' }], ['clear_dock_badge', null]
    ]);
  });

  test('the 201st live notification closes the oldest', async () => {
    const page = await open();
    const ids = await page.eval(async () => {
      const list = [];
      for (let i = 0; i < 200; i++) list.push(__probe.raise('n' + i, 'N' + i));
      await __probe.until('n199:show');
      list.push(__probe.raise('n200', 'N200'));
      await __probe.until('n0:close', 'n200:show');
      __tarnNotificationClick(list[0]);
      __tarnNotificationClick(list[1]);
      __tarnNotificationClick(list[200]);
      return list;
    });
    await page.settle();
    const log = await page.eval(() => __probe.events().filter((x) => !x.endsWith(':show')));
    assert.deepEqual(log, ['n0:close', 'n1:click', 'n200:click']);
    assert.deepEqual(page.invokes('close_notification').map((x) => x.args), [{ id: ids[0] }]);
    assert.equal(new Set(ids).size, 201);
  });

  test('a failed download is reported as a notification through the shim', async () => {
    const page = await open();
    await page.eval(() => showDownloadError('archive.zip'));
    await page.waitForInvoke('send_notification');
    const [params] = sendParams(page);
    assert.deepEqual({ ...params, id: typeof params.id }, {
      id: 'string', title: 'Download Error', body: 'Download failed: archive.zip', icon: '', silent: false
    });
    assert.deepEqual(page.console('error'), []);
  });
});
