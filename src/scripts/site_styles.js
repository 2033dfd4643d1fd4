// Built-in styles: what every packaged site gets (no root scroll bar), the
// look of the window drag strip, and small fixes for a few well-known sites.
// A site entry applies only on its own hosts and their subdomains, so a site
// packaged by a user never inherits rules written for another one.
(function () {
  "use strict";

  const globalContentCSS = `
html::-webkit-scrollbar {
  display: none !important;
}
`;

  const dragStripCSS = `
#tarn-top-dom {
  position: fixed;
  top: 0;
  width: 100%;
  height: 20px;
  background: transparent;
  cursor: grab;
  -webkit-app-region: drag;
  user-select: none;
  -webkit-user-select: none;
  z-index: 99999;
}
#tarn-top-dom:active {
  cursor: -webkit-grabbing;
  cursor: grabbing;
}
`;

  // `immersive` rules make room for the macOS window buttons, which overlap
  // the top left corner of a page shown without a title bar.
  const siteStyles = [
    {
      hosts: ["chatgpt.com", "chat.openai.com"],
      immersive: `
#stage-slideover-sidebar nav,
nav[aria-label="Chat history"] {
  padding-top: 24px !important;
}
`,
    },
    {
      hosts: ["x.com", "twitter.com"],
      content: `
[data-testid="placementTracking"],
div[data-testid="cellInnerDiv"]:has([data-testid="placementTracking"]),
a[href*="/i/premium"],
a[href*="/i/verified-choose"] {
  display: none !important;
}
[data-testid="GrokDrawer"],
[data-testid="DMDrawer"] {
  visibility: hidden !important;
}
[data-testid="primaryColumn"] > div:first-child {
  position: relative !important;
}
[data-testid="sidebarColumn"] {
  visibility: hidden !important;
  width: 0 !important;
  margin: 0 !important;
  padding: 0 !important;
  z-index: 1 !important;
}
[data-testid="grokQuoteCard"],
[data-testid="grokQuoteCard"] [data-testid="User-Name"] {
  max-width: 100% !important;
}
@media (min-width: 1000px) {
  main[role="main"] {
    align-items: center !important;
    overflow-x: clip !important;
  }
  [data-testid="primaryColumn"] {
    width: 700px !important;
    max-width: 700px !important;
    margin: 0 auto !important;
  }
  [data-testid="primaryColumn"] > div:last-child,
  [data-testid="primaryColumn"] > div:last-child div {
    max-width: none !important;
  }
  [data-testid="primaryColumn"] [role="group"][aria-label]:last-child {
    margin-right: 81px !important;
  }
  header[role="banner"] {
    position: fixed !important;
    left: 0 !important;
    padding-top: 0 !important;
    overflow-x: hidden !important;
  }
  header[role="banner"] nav[role="navigation"] {
    align-items: center !important;
  }
  [data-testid="SearchBox_Search_Input"],
  form[role="search"] > div:first-child {
    background-color: transparent !important;
  }
  h1,
  h2 {
    padding-top: 4px !important;
  }
  header[role="banner"] nav[role="navigation"]:hover a {
    backdrop-filter: blur(12px);
    -webkit-backdrop-filter: blur(12px);
  }
  header[role="banner"] nav[role="navigation"] a {
    padding-right: 40px !important;
  }
  [data-testid="SideNav_AccountSwitcher_Button"] {
    position: fixed !important;
    bottom: 18px !important;
    left: 1px !important;
  }
  [data-testid="SideNav_NewTweet_Button"] {
    display: none !important;
  }
}
@media (min-width: 1000px) and (max-width: 1264px) {
  [data-testid="sidebarColumn"] form[role="search"] {
    display: block !important;
    visibility: visible !important;
    position: fixed !important;
    top: 12px !important;
    right: 16px !important;
    width: 182px !important;
  }
  [data-testid="sidebarColumn"] form[role="search"]:focus-within {
    width: 280px !important;
    backdrop-filter: blur(12px);
    -webkit-backdrop-filter: blur(12px);
  }
}
@media (min-width: 1265px) {
  [data-testid="sidebarColumn"] form[role="search"] {
    display: block !important;
    visibility: visible !important;
    position: fixed !important;
    top: 12px !important;
    right: 16px !important;
    width: 374px !important;
  }
  [data-testid="sidebarColumn"] form[role="search"]:focus-within {
    backdrop-filter: blur(12px);
    -webkit-backdrop-filter: blur(12px);
  }
  [data-testid="sidebarColumn"] form[role="search"] [id^="typeaheadDropdown"] {
    left: auto !important;
    width: 374px !important;
  }
  [data-testid="sidebarColumn"] form[role="search"] [id^="typeaheadDropdownWrapped"] {
    left: auto !important;
  }
  [data-testid="sidebarColumn"] [aria-label="Search filters"] {
    display: block !important;
    visibility: visible !important;
    position: fixed !important;
    top: 12px !important;
    right: 16px !important;
    width: 240px !important;
  }
  [data-testid="sidebarColumn"] [aria-label="Search filters"] > :first-child {
    display: none !important;
  }
}
`,
    },
    {
      hosts: ["gemini.google.com"],
      immersive: `
mat-sidenav-container.full-size > mat-sidenav-content {
  padding-top: 20px !important;
}
bard-sidenav {
  padding-top: 24px !important;
}
`,
    },
    {
      hosts: ["github.com"],
      immersive: `
html:not([dir="rtl"]) .AppHeader-globalBar-start {
  margin-left: 84px !important;
}
.AppHeader-globalBar {
  padding-top: 16px !important;
}
`,
    },
    {
      hosts: ["mail.google.com"],
      immersive: `
header [aria-label="Main menu"] {
  margin-left: 76px !important;
}
`,
    },
    {
      hosts: ["notion.so", "notion.com"],
      immersive: `
.notion-sidebar-container,
.notion-topbar {
  padding-top: 20px !important;
  box-sizing: content-box !important;
}
`,
    },
    {
      hosts: ["app.slack.com"],
      immersive: `
.p-top_nav {
  margin-top: 15px !important;
}
`,
    },
    {
      hosts: ["youtube.com"],
      content: `
#masthead-ad {
  display: none !important;
}
`,
      immersive: `
#frosted-glass.with-chipbar,
ytd-feed-filter-chip-bar-renderer #chips-wrapper {
  padding-top: 20px !important;
}
#masthead-container.ytd-app {
  padding-top: 12px !important;
}
#masthead-container.ytd-app #background.ytd-masthead {
  height: 68px !important;
}
`,
    },
    {
      hosts: ["xiaohongshu.com"],
      content: `
.header-container .channel-list,
.side-bar .divider,
.header-container .dropdown-nav {
  display: none !important;
}
.header-container .user .avatar {
  opacity: 0;
  transition: opacity 0.3s;
}
.header-container .user .avatar:hover {
  opacity: 1;
}
`,
      immersive: `
.header-container > a {
  padding-top: 10px !important;
}
.header-container .user-info,
.header-mask {
  padding-top: 20px !important;
}
`,
    },
    {
      hosts: ["kimi.com", "kimi.moonshot.cn"],
      content: `
.sidebar .download-app,
.sidebar .language-switch,
.copyright {
  display: none !important;
}
.sidebar .nav-view {
  top: 164px !important;
}
`,
      immersive: `
.sidebar .sidebar-header {
  padding-top: 30px !important;
}
`,
    },
    {
      hosts: ["poe.com"],
      content: `
[class*="PageFooter_wrapper"] {
  display: none !important;
}
`,
    },
    {
      hosts: ["perplexity.ai"],
      content: `
footer {
  visibility: hidden !important;
}
`,
    },
    {
      hosts: ["tongyi.aliyun.com", "qianwen.aliyun.com"],
      content: `
.fixed-sidebar ul > li:nth-child(3) > a,
.fixed-sidebar ul > a:nth-child(3) {
  display: none !important;
}
`,
    },
  ];

  // Taken at document start: the site may declare or replace these names later.
  const injectStyleSheet = window.__TARN_INJECT_STYLE__;
  const hasImmersiveHeader = window.hasImmersiveHeader;
  const config = window.tarnConfig;

  function hostMatches(hostname, host) {
    return hostname === host || hostname.endsWith("." + host);
  }

  function matchingEntries() {
    const hostname = window.location.hostname;
    return siteStyles.filter((entry) => entry.hosts.some((host) => hostMatches(hostname, host)));
  }

  function siteCSS(key) {
    return matchingEntries()
      .map((entry) => entry[key] || "")
      .join("\n");
  }

  function injectStyle(css, id) {
    if (typeof injectStyleSheet === "function") {
      injectStyleSheet(css, id);
      return;
    }
    const style = document.createElement("style");
    style.id = id;
    style.textContent = css;
    document.head.appendChild(style);
  }

  window.addEventListener("DOMContentLoaded", () => {
    injectStyle(globalContentCSS + siteCSS("content"), "tarn-content-style");

    const immersive = typeof hasImmersiveHeader === "function" && hasImmersiveHeader(config);
    if (immersive) {
      // Site padding follows the user agent string alone: with the Windows
      // or Linux user agent a frameless window only gets the drag strip.
      const css = /mac/i.test(navigator.userAgent) ? siteCSS("immersive") + dragStripCSS : dragStripCSS;
      injectStyle(css, "tarn-top-padding-style");
    }
  });
})();
//# sourceURL=tarn://scripts/site_styles.js
