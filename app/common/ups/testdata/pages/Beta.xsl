<html>Beta.xsl</html>
