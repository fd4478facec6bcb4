<?xml version="1.0" encoding="UTF-8"?>
<!-- The buzzer host's status page for an operator: a summary at the top
     ("2 units, 1 alarm on, 1 not responding"), one card per device (its
     displayed condition with the time since, a banner for an active buzzer
     alarm or a unit that does not answer, each output, last answer, raw
     state, answer rate) and the event log newest first with its fold
     counts. Every time is ISO 8601 local time. Renders the XML status
     report, in the browser or on the host; the page reloads itself at the
     report's refresh interval (the host's poll interval). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"
              doctype-system="about:legacy-compat"/>

  <xsl:variable name="report" select="/norvane/KV920/report"/>
  <xsl:variable name="values" select="$report/status/zone/host/service/values"/>
  <xsl:variable name="host" select="$values/value[@name='_oemViewName']/@val"/>
  <!-- The report's values by name, indexed once per page: each event looks
       up its fold count. -->
  <xsl:key name="value" match="/norvane/KV920/report/status/zone/host/service/values/value" use="@name"/>

  <xsl:template match="/">
    <xsl:variable name="level" select="key('value', 'host.level')/@val"/>
    <html lang="en">
      <head>
        <meta charset="UTF-8"/>
        <meta http-equiv="refresh" content="{$report/@refresh}"/>
        <meta name="viewport" content="width=device-width, initial-scale=1"/>
        <title>Buzzer host <xsl:value-of select="$host"/></title>
        <style>
          body { font-family: sans-serif; margin: 1.5em; background: #f4f5f7; color: #222; }
          h1, h2, .reason, td { overflow-wrap: anywhere; }
          .summary { border-radius: 6px; padding: 0.6em 1.2em; margin-bottom: 1em; color: #fff; }
          .summary h1 { margin: 0.1em 0 0.2em; font-size: 1.4em; }
          .summary .summary-text { font-size: 1.3em; font-weight: bold; margin: 0.2em 0; }
          .summary .meta { margin: 0.2em 0; opacity: 0.9; font-size: 0.9em; }
          .level-ok { background: #2e7d32; }
          .level-fault { background: #e65100; }
          .level-alarm { background: #c62828; }
          .cards { display: flex; flex-wrap: wrap; gap: 1em; align-items: flex-start; }
          .card { background: #fff; border-radius: 6px; padding: 0.8em 1.2em; width: 20em;
                  max-width: 100%; box-sizing: border-box;
                  border-left: 0.6em solid #999; box-shadow: 0 1px 3px rgba(0,0,0,0.15); }
          .card h2 { margin: 0.2em 0 0.4em; font-size: 1.2em; }
          .condition { font-weight: bold; }
          .cond-0, .cond-4 { border-color: #999; } .cond-0 .condition, .cond-4 .condition { color: #666; }
          .cond-1 { border-color: #2e7d32; } .cond-1 .condition { color: #1b5e20; }
          .cond-2, .cond-3 { border-color: #e65100; background: #fff3e0; }
          .cond-2 .condition, .cond-3 .condition { color: #bf360c; }
          .card.alarm { border-color: #c62828; background: #ffebee; }
          .banner { margin: -0.2em 0 0.5em; padding: 0.35em 0.6em; border-radius: 4px;
                    color: #fff; font-weight: bold; letter-spacing: 0.03em; }
          .banner-alarm { background: #c62828; }
          .banner-fault { background: #e65100; }
          .outputs { list-style: none; padding: 0; margin: 0.4em 0; }
          .outputs li { display: inline-block; margin: 0 0.4em 0.3em 0; padding: 0.15em 0.6em;
                        border-radius: 1em; font-size: 0.9em; }
          .on { background: #cfe3ff; color: #0d3c78; } .off { background: #e4e6ea; color: #555; }
          .outputs li.alarm-on { background: #c62828; color: #fff; font-weight: bold;
                                 border-radius: 3px; }
          .stale { font-size: 0.85em; color: #bf360c; margin: 0.2em 0; }
          .reason { font-size: 0.9em; color: #bf360c; margin: 0.2em 0; }
          .facts { font-size: 0.9em; color: #444; margin: 0.2em 0; }
          h2.events { margin-top: 1.2em; }
          table { border-collapse: collapse; margin-top: 0.5em; background: #fff; max-width: 100%; }
          th, td { border: 1px solid #ccc; padding: 0.25em 0.7em; text-align: left; font-size: 0.9em;
                   vertical-align: top; }
          th { background: #e8eaee; }
          td.time { white-space: nowrap; }
          td.count { text-align: right; white-space: nowrap; }
        </style>
      </head>
      <body>
        <header class="summary level-{$level}">
          <h1>Buzzer host <xsl:value-of select="$host"/></h1>
          <p class="summary-text" id="summary">
            <xsl:value-of select="key('value', 'host.summary')/@val"/>
          </p>
          <p class="meta">As of <span id="report-time"><xsl:value-of select="$report/@time"/></span>
            (local time, <xsl:value-of select="key('value', 'host.zone')/@val"/>),
            refreshed every <xsl:value-of select="$report/@refresh"/> s</p>
        </header>
        <section class="cards">
          <xsl:apply-templates select="$report/status/zone/host/service/modules/module"/>
        </section>
        <h2 class="events">Events, newest first</h2>
        <table id="events">
          <tr><th>Time</th><th>Event</th><th>Count</th></tr>
          <xsl:variable name="folded" select="boolean($values/value[starts-with(@name, 'log')])"/>
          <xsl:for-each select="$values/value[@name='event']">
            <tr>
              <td class="time"><xsl:value-of select="concat(substring(@date, 7, 4), '-', substring(@date, 1, 2), '-', substring(@date, 4, 2), ' ', @time)"/></td>
              <td><xsl:value-of select="."/></td>
              <td class="count">
                <xsl:variable name="fold" select="$folded and key('value', concat('log', position(), '.count'))"/>
                <xsl:choose>
                  <xsl:when test="$fold">×<xsl:value-of select="key('value', concat('log', position(), '.count'))/@val"/> since <xsl:value-of select="key('value', concat('log', position(), '.first'))/@val"/></xsl:when>
                  <xsl:otherwise>1</xsl:otherwise>
                </xsl:choose>
              </td>
            </tr>
          </xsl:for-each>
        </table>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="module">
    <xsl:variable name="code" select="value[@name='conditionCode']/@val"/>
    <xsl:variable name="alarm" select="value[@name='alarm']/@val = '1'"/>
    <xsl:variable name="fault" select="$code = '2' or $code = '3'"/>
    <xsl:variable name="classes">
      <xsl:text>card cond-</xsl:text><xsl:value-of select="$code"/>
      <xsl:if test="$alarm"> alarm</xsl:if>
    </xsl:variable>
    <div class="{$classes}" data-device="{value[@name='name']/@val}">
      <xsl:if test="$alarm">
        <div class="banner banner-alarm">BUZZER ALARM ON</div>
      </xsl:if>
      <xsl:if test="$fault">
        <div class="banner banner-fault">
          <xsl:value-of select="translate(value[@name='condition']/@val, 'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ')"/>
          <xsl:text>, </xsl:text>
          <xsl:choose>
            <xsl:when test="string(value[@name='sinceAnswer']/@val)">last answer <xsl:value-of select="value[@name='sinceAnswer']/@val"/></xsl:when>
            <xsl:otherwise>never answered</xsl:otherwise>
          </xsl:choose>
        </div>
      </xsl:if>
      <h2 class="name"><xsl:value-of select="value[@name='name']/@val"/></h2>
      <p>Condition: <span class="condition"><xsl:value-of select="value[@name='condition']/@val"/></span>
        for <span class="condition-for"><xsl:value-of select="value[@name='conditionFor']/@val"/></span>
        (since <xsl:value-of select="value[@name='conditionSinceText']/@val"/>)</p>
      <xsl:if test="string(value[@name='conditionReason']/@val)">
        <p class="reason"><xsl:value-of select="value[@name='conditionReason']/@val"/></p>
      </xsl:if>
      <ul class="outputs">
        <xsl:for-each select="value[starts-with(@name, 'output.')]">
          <xsl:variable name="word">
            <xsl:choose>
              <xsl:when test="@val = '1'">on</xsl:when>
              <xsl:otherwise>off</xsl:otherwise>
            </xsl:choose>
          </xsl:variable>
          <xsl:variable name="class">
            <xsl:choose>
              <xsl:when test="@name = 'output.buzzer alarm' and @val = '1'">alarm-on</xsl:when>
              <xsl:otherwise><xsl:value-of select="$word"/></xsl:otherwise>
            </xsl:choose>
          </xsl:variable>
          <li class="{$class}"><xsl:value-of select="substring-after(@name, 'output.')"/>: <xsl:value-of select="$word"/></li>
        </xsl:for-each>
        <xsl:if test="not(value[starts-with(@name, 'output.')])">
          <li class="off">no report yet</li>
        </xsl:if>
      </ul>
      <xsl:if test="$fault and value[starts-with(@name, 'output.')]">
        <p class="stale">Outputs as of the last answer; the unit may have changed since.</p>
      </xsl:if>
      <p class="facts">Last answer: <span class="last-answer"><xsl:value-of select="value[@name='lastAnswer']/@val"/></span>
        <xsl:if test="string(value[@name='sinceAnswer']/@val)"> (<xsl:value-of select="value[@name='sinceAnswer']/@val"/>)</xsl:if></p>
      <p class="facts">Module state: <span class="state"><xsl:value-of select="value[@name='stateText']/@val"/></span>,
        id <span class="id"><xsl:value-of select="value[@name='id']/@val"/></span></p>
      <p class="facts">Answer rate: <span class="answer-rate"><xsl:value-of select="value[@name='answerRate']/@val"/></span>
        (polls <span class="polls"><xsl:value-of select="value[@name='polls']/@val"/></span>,
        answered <span class="answered"><xsl:value-of select="value[@name='answered']/@val"/></span>,
        unanswered <span class="failures"><xsl:value-of select="value[@name='failures']/@val"/></span>)</p>
      <xsl:if test="string(value[@name='lastFailure']/@val)">
        <p class="facts">Last failure: <xsl:value-of select="value[@name='lastFailure']/@val"/></p>
      </xsl:if>
    </div>
  </xsl:template>
</xsl:stylesheet>
