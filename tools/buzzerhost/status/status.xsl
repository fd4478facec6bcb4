<?xml version="1.0" encoding="UTF-8"?>
<!-- The buzzer host's status page: one card per device (name, state in
     words and colour, each output on or off, last answer, answer rate) and
     the event log as a table. Renders the XML status report, in the browser
     or on the host. The page reloads itself every refresh interval. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"
              doctype-system="about:legacy-compat"/>

  <xsl:variable name="report" select="/norvane/KV920/report"/>
  <xsl:variable name="values" select="$report/status/zone/host/service/values"/>
  <xsl:variable name="host" select="$values/value[@name='_oemViewName']/@val"/>

  <xsl:template match="/">
    <html lang="en">
      <head>
        <meta charset="UTF-8"/>
        <meta http-equiv="refresh" content="{$report/@refresh}"/>
        <title>Buzzer host <xsl:value-of select="$host"/></title>
        <style>
          body { font-family: sans-serif; margin: 1.5em; background: #f4f5f7; color: #222; }
          header p { color: #555; margin: 0.2em 0 1em; }
          .cards { display: flex; flex-wrap: wrap; gap: 1em; }
          .card { background: #fff; border-radius: 6px; padding: 0.8em 1.2em; min-width: 16em;
                  border-left: 0.6em solid #999; box-shadow: 0 1px 3px rgba(0,0,0,0.15); }
          .card h2 { margin: 0.2em 0 0.4em; font-size: 1.2em; }
          .state { font-weight: bold; }
          .state-0 { border-color: #999; } .state-0 .state { color: #666; }
          .state-1 { border-color: #e0a000; } .state-1 .state { color: #b07800; }
          .state-2 { border-color: #d02020; } .state-2 .state { color: #c01010; }
          .state-4 { border-color: #20a040; } .state-4 .state { color: #108030; }
          .outputs { list-style: none; padding: 0; margin: 0.4em 0; }
          .outputs li { display: inline-block; margin: 0 0.4em 0.3em 0; padding: 0.15em 0.6em;
                        border-radius: 1em; font-size: 0.9em; }
          .on { background: #ffd54a; } .off { background: #e4e6ea; color: #555; }
          .facts { font-size: 0.9em; color: #444; margin: 0.2em 0; }
          table { border-collapse: collapse; margin-top: 0.5em; background: #fff; }
          th, td { border: 1px solid #ccc; padding: 0.25em 0.7em; text-align: left; font-size: 0.9em; }
          th { background: #e8eaee; }
        </style>
      </head>
      <body>
        <header>
          <h1>Buzzer host <xsl:value-of select="$host"/></h1>
          <p>Report <span id="report-time"><xsl:value-of select="$report/@time"/></span>,
             platform <xsl:value-of select="$report/@_platform"/>,
             refresh every <xsl:value-of select="$report/@refresh"/> s</p>
        </header>
        <section class="cards">
          <xsl:apply-templates select="$report/status/zone/host/service/modules/module"/>
        </section>
        <h2>Events</h2>
        <table id="events">
          <tr><th>Date</th><th>Time</th><th>Event</th></tr>
          <xsl:for-each select="$values/value[@name='event']">
            <tr><td><xsl:value-of select="@date"/></td><td><xsl:value-of select="@time"/></td>
                <td><xsl:value-of select="."/></td></tr>
          </xsl:for-each>
        </table>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="module">
    <xsl:variable name="state" select="value[@name='state']/@val"/>
    <div class="card state-{$state}" data-device="{value[@name='name']/@val}">
      <h2 class="name"><xsl:value-of select="value[@name='name']/@val"/></h2>
      <p>State: <span class="state"><xsl:value-of select="value[@name='stateText']/@val"/></span></p>
      <ul class="outputs">
        <xsl:for-each select="value[starts-with(@name, 'output.')]">
          <xsl:variable name="word">
            <xsl:choose>
              <xsl:when test="@val = '1'">on</xsl:when>
              <xsl:otherwise>off</xsl:otherwise>
            </xsl:choose>
          </xsl:variable>
          <li class="{$word}"><xsl:value-of select="substring-after(@name, 'output.')"/>: <xsl:value-of select="$word"/></li>
        </xsl:for-each>
        <xsl:if test="not(value[starts-with(@name, 'output.')])">
          <li class="off">no report yet</li>
        </xsl:if>
      </ul>
      <p class="facts">Last answer: <span class="last-answer"><xsl:value-of select="value[@name='lastAnswer']/@val"/></span></p>
      <p class="facts">Answer rate: <span class="answer-rate"><xsl:value-of select="value[@name='answerRate']/@val"/></span>
        (polls <span class="polls"><xsl:value-of select="value[@name='polls']/@val"/></span>,
        answered <span class="answered"><xsl:value-of select="value[@name='answered']/@val"/></span>,
        failures <span class="failures"><xsl:value-of select="value[@name='failures']/@val"/></span>)</p>
      <xsl:if test="string(value[@name='lastFailure']/@val)">
        <p class="facts">Last failure: <xsl:value-of select="value[@name='lastFailure']/@val"/></p>
      </xsl:if>
    </div>
  </xsl:template>
</xsl:stylesheet>
